#!/bin/sh
# lay_out.sh <ProductsQM folder> <folder of the licence texts> <item>=<built bundle>...
#
# Lays out the installer's payload: each built bundle under the manifest's
# item name (its binary and the Info.plist's executable renamed to match,
# files hard-linked to the build's), the licence texts, and minimal
# stand-ins of ours for the items no build makes: the common helper
# application Harvelle.app, the Final Cut Pro container applications
# (zipped, as the manifest installs them) and the template folders.
set -eu
out=$1 texts=$2
shift 2
new=$out.new
rm -rf -- "$new"
mkdir -p -- "$new"

for pair do
  item=${pair%%=*} built=${pair#*=}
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
work=$new/.zip
for product in Mosswick3 Brevane5 Quenfold6; do
  mkdir -p -- "$work"
  stand_in_app "$work" "$product FCPX Plugin" "com.vantrel.$product.FCPXPlugin"
  (cd "$work" && bsdtar --format zip -cf "../$product FCPX Plugin.zip" "$product FCPX Plugin.app")
  rm -rf -- "$work"
  mkdir -p -- "$new/$product"
  printf 'Final Cut Pro effect templates of %s (stand-in).\n' "$product" > "$new/$product/Templates.txt"
done

rm -rf -- "$out"
mv -- "$new" "$out"
