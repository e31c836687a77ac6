# System libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavcodec libavformat libavutil libswscale libswresample)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquittopp libmosquitto)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
find_package(Boost REQUIRED COMPONENTS system)
pkg_check_modules(HIDAPI IMPORTED_TARGET hidapi-hidraw)   # headers only: the library is opened at run time
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl glesv2)
pkg_check_modules(ISOBURN IMPORTED_TARGET libisofs-1 libburn-1)

find_package(GTest REQUIRED)
if(BT_BENCH)
  find_package(benchmark REQUIRED)
endif()
