# kernel_sources SOURCE_DIR: the kernel's Smalltalk files in build order, as
# KERNEL_SOURCES in SOURCE_DIR/smalltalk/CMakeLists.txt lists them, one path
# to a line. Sourced by the tests that build an image of their own.
kernel_sources() {
  sed -n '/set(KERNEL_SOURCES/,/)/p' "$1/smalltalk/CMakeLists.txt" | grep -Eo '[a-z0-9]+/[A-Za-z0-9]+\.st' |
    sed "s|^|$1/smalltalk/|"
}
