# Third-party libraries. Everything comes from Debian except mozjpeg and the
# zopflipng sources, which scripts/setup prepares under QF_DEPS_DIR.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpmux libwebpdemux)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(IMAGEQUANT REQUIRED IMPORTED_TARGET imagequant)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(exiv2 REQUIRED CONFIG)

find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
find_library(ZOPFLI_LIBRARY zopfli REQUIRED)

# mozjpeg: static, private include dir first, never -ljpeg. Its symbols are kept
# out of the executable's export table so Qt's JPEG plugin keeps Debian's libjpeg.
set(MOZJPEG_PREFIX "${QF_DEPS_DIR}/mozjpeg")
if(NOT EXISTS "${MOZJPEG_PREFIX}/lib/libjpeg.a")
  message(FATAL_ERROR "mozjpeg not found in ${MOZJPEG_PREFIX}: run scripts/setup first")
endif()
add_library(qf_mozjpeg INTERFACE)
target_include_directories(qf_mozjpeg BEFORE INTERFACE "${MOZJPEG_PREFIX}/include")
target_link_libraries(qf_mozjpeg INTERFACE "${MOZJPEG_PREFIX}/lib/libjpeg.a")
target_link_options(qf_mozjpeg INTERFACE "LINKER:--exclude-libs,libjpeg.a")

# zopflipng's library part, compiled against Debian's lodepng so one lodepng
# lives in the process.
set(ZOPFLIPNG_SRC "${QF_DEPS_DIR}/zopflipng")
if(NOT EXISTS "${ZOPFLIPNG_SRC}/zopflipng_lib.cc")
  message(FATAL_ERROR "zopflipng sources not found in ${ZOPFLIPNG_SRC}: run scripts/setup first")
endif()
add_library(qf_zopflipng STATIC "${ZOPFLIPNG_SRC}/zopflipng_lib.cc" "${ZOPFLIPNG_SRC}/lodepng_util.cpp")
target_include_directories(qf_zopflipng SYSTEM PUBLIC "${ZOPFLIPNG_SRC}" "${LODEPNG_INCLUDE_DIR}")
target_link_libraries(qf_zopflipng PUBLIC "${LODEPNG_LIBRARY}" "${ZOPFLI_LIBRARY}")
set_target_properties(qf_zopflipng PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_compile_options(qf_zopflipng PRIVATE -w)
