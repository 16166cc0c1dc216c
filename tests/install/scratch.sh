# Sourced by the install checks, with $build set: $work, a scratch directory,
# and the build directory's install_manifest.txt (which cmake --install and
# cpack write) kept, so that restore_build_dir leaves the build directory as
# it was and removes the scratch directory.
work=$(mktemp -d)
manifest=$build/install_manifest.txt
had_manifest=0
if [ -e "$manifest" ]; then
  had_manifest=1
  cp -p "$manifest" "$work/manifest"
fi
restore_build_dir() {
  if [ $had_manifest = 1 ]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
