#!/bin/sh
# lay_out.sh <ProductsQM folder> <folder of the licence texts> <item>=<built bundle>...
#
# Lays out the installer's payload: each built bundle under the manifest's
# item name (its binary and the Info.plist's executable renamed to match,
# files hard-linked to the build's), each built application (an item named
# *.app) zipped as the manifest installs it, the licence texts, and minimal
# stand-ins of ours for the items no build makes: the common helper
# application Harvelle.app and the Final Cut Pro template folders.
set -eu
out=$1 texts=$2
shift 2
new=$out.new
work=$new/.zip
rm -rf -- "$new"
mkdir -p -- "$new"

for pair do
  item=${pair%%=*} built=${pair#*=}
  case $item in
    *.app)
      mkdir -p -- "$work"
      cp -al -- "$built" "$work/$item"
      (cd "$work" && bsdtar --format zip -cf "../${item%.app}.zip" "$item")
      rm -rf -- "$work"
      continue ;;
  esac
  stem=${item%%.*}
  old=${built##*/}
  old=${old%%.*}
  cp -al -- "$built" "$new/$item"
  bin=$new/$item/Contents/Linux-x86-64
  for f in "$bin/$old".*; do
    mv -- "$f" "$bin/$stem${f##*/"$old"}"
  done
  sed "s|<string>$old\.|<string>$stem.|" "$built/Contents/Info.plist" > "$new/$item/Contents/Info.plist.new"
  rm -f -- "$new/$item/Contents/Info.plist"
  mv -- "$new/$item/Contents/Info.plist.new" "$new/$item/Contents/Info.plist"
done

cp -- "$texts/VantrelEULA.html" "$texts/Other Licenses.txt" "$new/"

# stand_in_app <folder> <name> <identifier>: an application that quits at once.
stand_in_app() {
  app=$1/$2.app
  mkdir -p -- "$app/Contents/Linux-x86-64" "$app/Contents/Resources"
  cat > "$app/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>$2</string>
	<key>CFBundleIdentifier</key>
	<string>$3</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
</dict>
</plist>
PLIST
  printf '#!/bin/sh\n# Stand-in application: quits at once.\nexit 0\n' > "$app/Contents/Linux-x86-64/$2"
  chmod 755 "$app/Contents/Linux-x86-64/$2"
}

stand_in_app "$new" Harvelle com.vantrel.Harvelle
for product in Mosswick3 Brevane5 Quenfold6; do
  mkdir -p -- "$new/$product"
  printf 'Final Cut Pro effect templates of %s (stand-in).\n' "$product" > "$new/$product/Templates.txt"
done

rm -rf -- "$out"
mv -- "$new" "$out"
