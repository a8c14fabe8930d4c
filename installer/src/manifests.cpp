// SPDX-License-Identifier: LicenseRef-Vantrel-Proprietary
// The two install manifests carried by the installer and the uninstaller.
#include "installer/manifest.h"

namespace product {

// What this release installs, and where.
extern const char* const gInstallerJSON;
// Holds two JSON documents as raw string literals, one describing the current release and one the
// files of earlier releases; no logic runs here. Both share one shape: path variables, named file
// groups, and plugin entries identified by name and host together, since a name such as BV recurs
// under PS, LR and AF. Plugin entries pull shared files in by group name, so a group's key and its
// references must change together. The reader must supply base variables such as $APPS, $CC and
// $LR_MODULES, which neither document defines.
const char* const gInstallerJSON = R"json(
{
 "v1": {
  "info": {
   "last_date": "utc time..."
  },
  "vars": [
   {
    "name": "PSPLUGIN",
    "value": "$CC/Vantrel"
   },
   {
    "name": "AF2PLUGIN",
    "value": "$AF2/Vantrel"
   },
   {
    "name": "AF3PLUGIN",
    "value": "$AF3/Vantrel"
   },
   {
    "name": "ARDENMOOR",
    "value": "$APPS/Vantrel/Ardenmoor"
   },
   {
    "name": "PPRPLUGIN",
    "value": "$AEPP/Vantrel"
   },
   {
    "name": "OFXPLUGIN",
    "value": "$OFX/Vantrel"
   },
   {
    "name": "QUILLMERE",
    "value": "$APPS/Vantrel/Quillmere"
   },
   {
    "name": "ROOT",
    "value": "$APPS/Vantrel"
   },
   {
    "name": "FPXTEMPLATE",
    "value": "$FPX/Vantrel/"
   }
  ],
  "groups": [
   {
    "photo_common": [
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/"
     },
     {
      "name": "Other Licenses.txt",
      "dst": "$ARDENMOOR/"
     }
    ]
   },
   {
    "video_common": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/"
     },
     {
      "name": "Other Licenses.txt",
      "dst": "$QUILLMERE/"
     },
     {
      "name": "Harvelle.app",
      "dst": "$QUILLMERE/Common/v3/"
     }
    ]
   },
   {
    "lr_files": [
     {
      "name": "$PLUGIN_APPNAME",
      "dst": "$ARDENMOOR/$PLUGIN_FOLDER/",
      "main": true
     },
     {
      "name": "Export to $PLUGIN_SHORTNAME Export subfolder.lrtemplate",
      "dst": "$LR_EXPORTPRESETS/$PLUGIN_NAME/"
     },
     {
      "name": "ExportFilterProvider.lua",
      "dst": "$LR_MODULES/$PLUGIN_LRDEVPLUGIN/",
      "src": "$PLUGININDEX"
     },
     {
      "name": "Info.lua",
      "dst": "$LR_MODULES/$PLUGIN_LRDEVPLUGIN/",
      "src": "$PLUGININDEX"
     },
     {
      "name": "Path.txt",
      "dst": "$LR_MODULES/$PLUGIN_LRDEVPLUGIN/",
      "write": [
       "$ARDENMOOR/$PLUGIN_FOLDER"
      ]
     },
     {
      "name": "$PLUGIN_NAME.lrtemplate",
      "dst": "$LR_EXTERNAL_EDITOR_PRESETS/Vantrel/",
      "write": [
       "s = {",
       "id = \"$PLUGIN_GUID\",",
       "internalName = \"$PLUGIN_NAME\",",
       "title = \"$PLUGIN_NAME\",",
       "type = \"ExternalEditor\",",
       "value = {",
       "externalEditingFormat = \"TIFF_None_16_ProPhotoRGB\",",
       "externalEditingFormat_dpi = 240,",
       "externalEditorFullPath = \"$ARDENMOOR/$PLUGIN_FOLDER/$PLUGIN_APPNAME\",",
       "},",
       "version = 0,",
       "}"
      ]
     }
    ]
   }
  ],
  "plugins": [
   {
    "name": "BV",
    "host": "PS",
    "licver": 4,
    "files": [
     {
      "name": "Brevane5.plugin",
      "dst": "$PSPLUGIN",
      "main": true
     },
     {
      "name": "VantrelPluginConsole.plugin",
      "dst": "$PSPLUGIN"
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "HX",
    "host": "PS",
    "licver": 2,
    "files": [
     {
      "name": "Quenfold6.plugin",
      "dst": "$PSPLUGIN",
      "main": true
     },
     {
      "name": "VantrelPluginConsole.plugin",
      "dst": "$PSPLUGIN"
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "MW",
    "host": "PS",
    "licver": 2,
    "files": [
     {
      "name": "Mosswick3.plugin",
      "dst": "$PSPLUGIN",
      "main": true
     },
     {
      "name": "VantrelPluginConsole.plugin",
      "dst": "$PSPLUGIN"
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "BV",
    "host": "LR",
    "licver": 4,
    "vars": [
     {
      "name": "PLUGIN_FOLDER",
      "value": "Brevane 5 Plug-in for Lightroom"
     },
     {
      "name": "PLUGIN_NAME",
      "value": "Vantrel Brevane 5"
     },
     {
      "name": "PLUGIN_LRDEVPLUGIN",
      "value": "brevane5.lrdevplugin"
     },
     {
      "name": "PLUGIN_APPNAME",
      "value": "Brevane5.app"
     },
     {
      "name": "PLUGIN_GUID",
      "value": "7E2D9B41-0A6C-4F3E-9B72-5C18E4A0D3F6"
     },
     {
      "name": "PLUGIN_SHORTNAME",
      "value": "Brevane"
     }
    ],
    "files": [
     {
      "group": "lr_files"
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "HX",
    "host": "LR",
    "licver": 2,
    "vars": [
     {
      "name": "PLUGIN_FOLDER",
      "value": "Quenfold 6 Plug-in for Lightroom"
     },
     {
      "name": "PLUGIN_NAME",
      "value": "Vantrel Quenfold 6"
     },
     {
      "name": "PLUGIN_LRDEVPLUGIN",
      "value": "quenfold6.lrdevplugin"
     },
     {
      "name": "PLUGIN_APPNAME",
      "value": "Quenfold6.app"
     },
     {
      "name": "PLUGIN_GUID",
      "value": "A95F3E07-2B8D-4C61-8E4A-19F7C2D6B085"
     },
     {
      "name": "PLUGIN_SHORTNAME",
      "value": "Quenfold"
     }
    ],
    "files": [
     {
      "group": "lr_files"
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "MW",
    "host": "LR",
    "licver": 2,
    "vars": [
     {
      "name": "PLUGIN_FOLDER",
      "value": "Mosswick 3 Plug-in for Lightroom"
     },
     {
      "name": "PLUGIN_NAME",
      "value": "Vantrel Mosswick 3"
     },
     {
      "name": "PLUGIN_LRDEVPLUGIN",
      "value": "mosswick3.lrdevplugin"
     },
     {
      "name": "PLUGIN_APPNAME",
      "value": "Mosswick3.app"
     },
     {
      "name": "PLUGIN_GUID",
      "value": "0C71E8B4-93D2-4A5F-A6E1-8B3F50C9D427"
     },
     {
      "name": "PLUGIN_SHORTNAME",
      "value": "Mosswick"
     }
    ],
    "files": [
     {
      "group": "lr_files"
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "BV",
    "host": "AF",
    "licver": 4,
    "files": [
     {
      "name": "Brevane5a.plugin",
      "dst": "$AF3PLUGIN",
      "main": true
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "HX",
    "host": "AF",
    "licver": 2,
    "files": [
     {
      "name": "Quenfold6a.plugin",
      "dst": "$AF3PLUGIN",
      "main": true
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "MW",
    "host": "AF",
    "licver": 2,
    "files": [
     {
      "name": "Mosswick3a.plugin",
      "dst": "$AF3PLUGIN",
      "main": true
     },
     {
      "group": "photo_common"
     }
    ]
   },
   {
    "name": "VBV",
    "host": "PPR",
    "licver": 3,
    "files": [
     {
      "name": "Brevane5.plugin",
      "dst": "$PPRPLUGIN",
      "main": true
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VQF",
    "host": "PPR",
    "licver": 3,
    "files": [
     {
      "name": "Quenfold6.plugin",
      "dst": "$PPRPLUGIN",
      "main": true
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VMW",
    "host": "PPR",
    "licver": 3,
    "files": [
     {
      "name": "Mosswick3.plugin",
      "dst": "$PPRPLUGIN",
      "main": true
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VBV",
    "host": "DVC",
    "licver": 3,
    "files": [
     {
      "name": "Brevane5.ofx.bundle",
      "dst": "$OFXPLUGIN",
      "main": true
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VQF",
    "host": "DVC",
    "licver": 3,
    "files": [
     {
      "name": "Quenfold6.ofx.bundle",
      "dst": "$OFXPLUGIN",
      "main": true
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VMW",
    "host": "DVC",
    "licver": 3,
    "files": [
     {
      "name": "Mosswick3.ofx.bundle",
      "dst": "$OFXPLUGIN",
      "main": true
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VBV",
    "host": "FPX",
    "licver": 3,
    "files": [
     {
      "name": "Brevane5 FCPX Plugin.app",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Final Cut Pro",
      "main": true,
      "run": true,
      "zip": true
     },
     {
      "name": "Brevane5",
      "dst": "$FPXTEMPLATE"
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VQF",
    "host": "FPX",
    "licver": 3,
    "files": [
     {
      "name": "Quenfold6 FCPX Plugin.app",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Final Cut Pro",
      "main": true,
      "run": true,
      "zip": true
     },
     {
      "name": "Quenfold6",
      "dst": "$FPXTEMPLATE"
     },
     {
      "group": "video_common"
     }
    ]
   },
   {
    "name": "VMW",
    "host": "FPX",
    "licver": 3,
    "files": [
     {
      "name": "Mosswick3 FCPX Plugin.app",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Final Cut Pro",
      "main": true,
      "run": true,
      "zip": true
     },
     {
      "name": "Mosswick3",
      "dst": "$FPXTEMPLATE"
     },
     {
      "group": "video_common"
     }
    ]
   }
  ]
 }
}
)json";

// What earlier releases installed: read to find their files for removal and
// as the status fall-back of a product none of whose current files is
// present. FPXTEMPLATE is defined here as in the current manifest, so that
// the template folders of earlier releases are found and removed too.
extern const char* const gOldInstallerJSON;
// Covers the same name and host pairs as the current manifest, so either document can be searched
// with the same key. Many entries name a whole folder instead of a file, for example Brevane 4
// Plug-in under $PSPLUGIN. Some paths are still in use: Brevane5.app under $ARDENMOOR/Brevane 5
// Plug-in for Lightroom is also where the current lr_files group puts it, so removing by this list
// after installing would delete new files. The photo_others group is empty but must stay defined
// while entries refer to it. $FPXTEMPLATE ends in a slash, so $FPXTEMPLATE/Brevane5 expands with a
// double slash, which POSIX paths treat as one.
const char* const gOldInstallerJSON = R"json(
{
 "v1": {
  "info": {
   "last_date": "utc time..."
  },
  "vars": [
   {
    "name": "PSPLUGIN",
    "value": "$CC/Vantrel"
   },
   {
    "name": "AF2PLUGIN",
    "value": "$AF2/Vantrel"
   },
   {
    "name": "AF3PLUGIN",
    "value": "$AF3/Vantrel"
   },
   {
    "name": "ARDENMOOR",
    "value": "$APPS/Vantrel/Ardenmoor"
   },
   {
    "name": "PARDENMOOR",
    "value": "$APPS/Vantrel/Pro Ardenmoor"
   },
   {
    "name": "PPRPLUGIN",
    "value": "$AEPP/Vantrel"
   },
   {
    "name": "OFXPLUGIN",
    "value": "$OFX/Vantrel"
   },
   {
    "name": "QUILLMERE",
    "value": "$APPS/Vantrel/Quillmere"
   },
   {
    "name": "PQUILLMERE",
    "value": "$APPS/Vantrel/Pro Quillmere"
   },
   {
    "name": "COMMON",
    "value": "$APPS/Vantrel/Common"
   },
   {
    "name": "ROOT",
    "value": "$APPS/Vantrel"
   },
   {
    "name": "FPXTEMPLATE",
    "value": "$FPX/Vantrel/"
   }
  ],
  "groups": [
   {
    "photo_others": []
   },
   {
    "video_others": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Common/v3"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Common/v3"
     },
     {
      "name": "Harvelle.app",
      "dst": "$QUILLMERE/Common/v3"
     }
    ]
   }
  ],
  "plugins": [
   {
    "name": "BV",
    "host": "PS",
    "files": [
     {
      "name": "Brevane 4 Plug-in",
      "dst": "$ROOT"
     },
     {
      "name": "Common",
      "dst": "$ROOT"
     },
     {
      "name": "Brevane 4 Plug-in",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Common",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Brevane 4 Plug-in for Photoshop",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Brevane 5 Plug-in for Photoshop",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Brevane 4 Plug-in for Photoshop",
      "dst": "$ARDENMOOR"
     },
     {
      "name": "VantrelPluginConsole.plugin",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Photoshop/Common"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Photoshop"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Photoshop"
     },
     {
      "name": "Brevane5.plugin",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Photoshop"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "HX",
    "host": "PS",
    "files": [
     {
      "name": "Quenfold 6 Plug-in",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Common",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Quenfold 6 Plug-in for Photoshop",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Quenfold 6 Plug-in",
      "dst": "$ROOT"
     },
     {
      "name": "Common",
      "dst": "$ROOT"
     },
     {
      "name": "VantrelPluginConsole.plugin",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Photoshop/Common"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Photoshop"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Photoshop"
     },
     {
      "name": "Quenfold6.plugin",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Photoshop"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "MW",
    "host": "PS",
    "files": [
     {
      "name": "Mosswick 3 Plug-in",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Common",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Mosswick 3 Plug-in for Photoshop",
      "dst": "$PSPLUGIN"
     },
     {
      "name": "Common",
      "dst": "$ROOT"
     },
     {
      "name": "Mosswick 3 Plug-in",
      "dst": "$ROOT"
     },
     {
      "name": "VantrelPluginConsole.plugin",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Photoshop/Common"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Photoshop"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Photoshop"
     },
     {
      "name": "Mosswick3.plugin",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Photoshop"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "BV",
    "host": "AF",
    "files": [
     {
      "name": "Brevane 5 Plug-in for Affinity Photo 2",
      "dst": "$AF2PLUGIN"
     },
     {
      "name": "Brevane 4 Plug-in for Affinity Photo 2",
      "dst": "$AF2PLUGIN"
     },
     {
      "name": "Brevane 4 Plug-in for Affinity Photo 2",
      "dst": "$ARDENMOOR"
     },
     {
      "name": "Brevane 5 Plug-in for Affinity Photo 2",
      "dst": "$ARDENMOOR"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Affinity"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Affinity"
     },
     {
      "name": "Brevane5a.plugin",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Affinity"
     },
     {
      "name": "Brevane 5 Plug-in for Affinity",
      "dst": "$AF3PLUGIN"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "HX",
    "host": "AF",
    "files": [
     {
      "name": "Quenfold 6 Plug-in for Affinity Photo 2",
      "dst": "$AF2PLUGIN"
     },
     {
      "name": "Quenfold 6 Plug-in for Affinity Photo 2",
      "dst": "$ARDENMOOR"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Affinity"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Affinity"
     },
     {
      "name": "Quenfold6a.plugin",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Affinity"
     },
     {
      "name": "Quenfold 6 Plug-in for Affinity",
      "dst": "$AF3PLUGIN"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "MW",
    "host": "AF",
    "files": [
     {
      "name": "Mosswick 3 Plug-in for Affinity Photo 2",
      "dst": "$AF2PLUGIN"
     },
     {
      "name": "Mosswick 3 Plug-in for Affinity Photo 2",
      "dst": "$ARDENMOOR"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Affinity"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Affinity"
     },
     {
      "name": "Mosswick3a.plugin",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Affinity"
     },
     {
      "name": "Mosswick 3 Plug-in for Affinity",
      "dst": "$AF3PLUGIN"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "BV",
    "host": "LR",
    "files": [
     {
      "name": "Vantrel Brevane 4.lrtemplate",
      "dst": "$LR_EXTERNAL_EDITOR_PRESETS/Vantrel/"
     },
     {
      "name": "brevane4.lrdevplugin",
      "dst": "$LR_MODULES"
     },
     {
      "name": "brevane5.lrdevplugin",
      "dst": "$LR_MODULES"
     },
     {
      "name": "Vantrel Brevane 4",
      "dst": "$LR_EXPORTPRESETS"
     },
     {
      "name": "Brevane 4 Plug-in for Lightroom",
      "dst": "$ARDENMOOR"
     },
     {
      "name": "Brevane 4 Lightroom Plug-in",
      "dst": "$PARDENMOOR"
     },
     {
      "name": "Export to Brevane Export subfolder.lrtemplate",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Lightroom/Vantrel Brevane 5"
     },
     {
      "name": "ExportFilterProvider.lua",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Lightroom/brevane5.lrdevplugin"
     },
     {
      "name": "Info.lua",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Lightroom/brevane5.lrdevplugin"
     },
     {
      "name": "Path.txt",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Lightroom/brevane5.lrdevplugin"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Lightroom"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Lightroom"
     },
     {
      "name": "Brevane5.app",
      "dst": "$ARDENMOOR/Brevane 5 Plug-in for Lightroom"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "HX",
    "host": "LR",
    "files": [
     {
      "name": "Vantrel Quenfold 6.lrtemplate",
      "dst": "$LR_EXTERNAL_EDITOR_PRESETS/Vantrel/"
     },
     {
      "name": "Vantrel Quenfold 6",
      "dst": "$LR_EXPORTPRESETS"
     },
     {
      "name": "Quenfold 6 Plug-in for Lightroom",
      "dst": "$PARDENMOOR"
     },
     {
      "name": "Export to Quenfold Export subfolder.lrtemplate",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Lightroom/Vantrel Quenfold 6"
     },
     {
      "name": "ExportFilterProvider.lua",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Lightroom/quenfold6.lrdevplugin"
     },
     {
      "name": "Info.lua",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Lightroom/quenfold6.lrdevplugin"
     },
     {
      "name": "Path.txt",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Lightroom/quenfold6.lrdevplugin"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Lightroom"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Lightroom"
     },
     {
      "name": "Quenfold6.app",
      "dst": "$ARDENMOOR/Quenfold 6 Plug-in for Lightroom"
     },
     {
      "name": "quenfold6.lrdevplugin",
      "dst": "$LR_MODULES"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "MW",
    "host": "LR",
    "files": [
     {
      "name": "Vantrel Mosswick 3.lrtemplate",
      "dst": "$LR_EXTERNAL_EDITOR_PRESETS/Vantrel/"
     },
     {
      "name": "Vantrel Mosswick 3",
      "dst": "$LR_EXPORTPRESETS"
     },
     {
      "name": "Mosswick 3 Plug-in for Lightroom",
      "dst": "$PARDENMOOR"
     },
     {
      "name": "Export to Mosswick Export subfolder.lrtemplate",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Lightroom/Vantrel Mosswick 3"
     },
     {
      "name": "ExportFilterProvider.lua",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Lightroom/mosswick3.lrdevplugin"
     },
     {
      "name": "Info.lua",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Lightroom/mosswick3.lrdevplugin"
     },
     {
      "name": "Path.txt",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Lightroom/mosswick3.lrdevplugin"
     },
     {
      "name": "VantrelEULA.html",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Lightroom"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Lightroom"
     },
     {
      "name": "Mosswick3.app",
      "dst": "$ARDENMOOR/Mosswick 3 Plug-in for Lightroom"
     },
     {
      "name": "mosswick3.lrdevplugin",
      "dst": "$LR_MODULES"
     },
     {
      "group": "photo_others"
     }
    ]
   },
   {
    "name": "VBV",
    "host": "PPR",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "Brevane5.plugin",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "Brevane 5 Plug-in for Premiere Pro and After Effects",
      "dst": "$PQUILLMERE"
     },
     {
      "name": "Brevane 5 Plug-in for Premiere Pro and After Effects",
      "dst": "$PPRPLUGIN"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VQF",
    "host": "PPR",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "Quenfold6.plugin",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "Quenfold 6 Plug-in for Premiere Pro and After Effects",
      "dst": "$PQUILLMERE"
     },
     {
      "name": "Quenfold 6 Plug-in for Premiere Pro and After Effects",
      "dst": "$PPRPLUGIN"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VMW",
    "host": "PPR",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "Mosswick3.plugin",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Premiere Pro and After Effects"
     },
     {
      "name": "Mosswick 3 Plug-in for Premiere Pro and After Effects",
      "dst": "$PPRPLUGIN"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VBV",
    "host": "DVC",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for DaVinci Resolve"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for DaVinci Resolve"
     },
     {
      "name": "Brevane5.ofx.bundle",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for DaVinci Resolve"
     },
     {
      "name": "Brevane 5 Plug-in for DaVinci Resolve",
      "dst": "$PQUILLMERE"
     },
     {
      "name": "Brevane 5 Plug-in for DaVinci Resolve",
      "dst": "$OFXPLUGIN"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VQF",
    "host": "DVC",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for DaVinci Resolve"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for DaVinci Resolve"
     },
     {
      "name": "Quenfold6.ofx.bundle",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for DaVinci Resolve"
     },
     {
      "name": "Quenfold 6 Plug-in for DaVinci Resolve",
      "dst": "$PQUILLMERE"
     },
     {
      "name": "Quenfold 6 Plug-in for DaVinci Resolve",
      "dst": "$OFXPLUGIN"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VMW",
    "host": "DVC",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for DaVinci Resolve"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for DaVinci Resolve"
     },
     {
      "name": "Mosswick3.ofx.bundle",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for DaVinci Resolve"
     },
     {
      "name": "Mosswick 3 Plug-in for DaVinci Resolve",
      "dst": "$OFXPLUGIN"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VBV",
    "host": "FPX",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Final Cut Pro"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Final Cut Pro"
     },
     {
      "name": "Brevane5 FCPX Plugin.app",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Final Cut Pro"
     },
     {
      "name": "large.png",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Final Cut Pro/Template/Brevane5"
     },
     {
      "name": "Brevane.moef",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Final Cut Pro/Template/Brevane5"
     },
     {
      "name": "small.png",
      "dst": "$QUILLMERE/Brevane 5 Plug-in for Final Cut Pro/Template/Brevane5"
     },
     {
      "name": "large.png",
      "dst": "$FPXTEMPLATE/Brevane5"
     },
     {
      "name": "Brevane.moef",
      "dst": "$FPXTEMPLATE/Brevane5"
     },
     {
      "name": "small.png",
      "dst": "$FPXTEMPLATE/Brevane5"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VQF",
    "host": "FPX",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Final Cut Pro"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Final Cut Pro"
     },
     {
      "name": "Quenfold6 FCPX Plugin.app",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Final Cut Pro"
     },
     {
      "name": "large.png",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Final Cut Pro/Template/Quenfold6"
     },
     {
      "name": "Quenfold.moef",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Final Cut Pro/Template/Quenfold6"
     },
     {
      "name": "small.png",
      "dst": "$QUILLMERE/Quenfold 6 Plug-in for Final Cut Pro/Template/Quenfold6"
     },
     {
      "name": "large.png",
      "dst": "$FPXTEMPLATE/Quenfold6"
     },
     {
      "name": "Quenfold.moef",
      "dst": "$FPXTEMPLATE/Quenfold6"
     },
     {
      "name": "small.png",
      "dst": "$FPXTEMPLATE/Quenfold6"
     },
     {
      "group": "video_others"
     }
    ]
   },
   {
    "name": "VMW",
    "host": "FPX",
    "files": [
     {
      "name": "VantrelEULA.html",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Final Cut Pro"
     },
     {
      "name": "OpenCV license.txt",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Final Cut Pro"
     },
     {
      "name": "Mosswick3 FCPX Plugin.app",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Final Cut Pro"
     },
     {
      "name": "large.png",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Final Cut Pro/Template/Mosswick3"
     },
     {
      "name": "Mosswick.moef",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Final Cut Pro/Template/Mosswick3"
     },
     {
      "name": "small.png",
      "dst": "$QUILLMERE/Mosswick 3 Plug-in for Final Cut Pro/Template/Mosswick3"
     },
     {
      "name": "large.png",
      "dst": "$FPXTEMPLATE/Mosswick3"
     },
     {
      "name": "Mosswick.moef",
      "dst": "$FPXTEMPLATE/Mosswick3"
     },
     {
      "name": "small.png",
      "dst": "$FPXTEMPLATE/Mosswick3"
     },
     {
      "group": "video_others"
     }
    ]
   }
  ]
 }
}
)json";

}  // namespace product
