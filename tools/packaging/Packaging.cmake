# Debian packages: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release (tools/package.sh).
# One package per install component; dpkg-shlibdeps finds the system
# libraries, and the packages depend on each other at this exact version.
set(QUELVO_PACKAGE_VERSION ${PROJECT_VERSION})
set(QUELVO_EXACT "(= ${QUELVO_PACKAGE_VERSION})")

# component: package name, section, summary, description
set(quelvo_components sdk sdkdev recording recordingdev streaming streamingdev sleep sleepdev
  tools viewer python)
set(package_sdk libquelvoserialsdk2)
set(package_sdkdev libquelvoserialsdk-dev)
set(package_recording libquelvorecording2)
set(package_recordingdev libquelvorecording-dev)
set(package_streaming libquelvostreaming2)
set(package_streamingdev libquelvostreaming-dev)
set(package_sleep libquelvosleep2)
set(package_sleepdev libquelvosleep-dev)
set(package_tools quelvo-tools)
set(package_viewer quelvo-sample)
set(package_python python3-quelvo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvo)
set(CPACK_PACKAGE_VERSION ${QUELVO_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quelvo authors")
set(CPACK_PACKAGE_CONTACT "The Quelvo authors <quelvo@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${quelvo_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries, as the build has them: found, and depended on below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/sdk
  ${PROJECT_BINARY_DIR}/recording ${PROJECT_BINARY_DIR}/streaming ${PROJECT_BINARY_DIR}/sleep)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

foreach(component IN LISTS quelvo_components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package_${component}})
  # The copyright and changelog every package carries where Debian looks.
  install(FILES ${QUELVO_PACKAGING_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_${component}} COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_${component}} COMPONENT ${component})
endforeach()
# Compressed as Debian wants it: the most, without a name or time stamp.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${QUELVO_PACKAGING_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${QUELVO_PACKAGING_DIR}/changelog)
add_custom_target(quelvo_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

foreach(library sdk recording streaming sleep)
  string(TOUPPER ${library} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${upper}DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_${upper}DEV_PACKAGE_DEPENDS "${package_${library}} ${QUELVO_EXACT}")
endforeach()
configure_file(${QUELVO_PACKAGING_DIR}/ldconfig-triggers ${PROJECT_BINARY_DIR}/triggers COPYONLY)
foreach(library SDK RECORDING STREAMING SLEEP)
  set(CPACK_DEBIAN_${library}_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/triggers)
endforeach()
set(CPACK_DEBIAN_RECORDING_PACKAGE_DEPENDS "${package_sdk} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_STREAMING_PACKAGE_DEPENDS "${package_sdk} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_RECORDINGDEV_PACKAGE_DEPENDS
  "${package_recording} ${QUELVO_EXACT}, ${package_sdkdev} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_SLEEPDEV_PACKAGE_DEPENDS "${package_sleep} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_STREAMINGDEV_PACKAGE_DEPENDS
  "${package_streaming} ${QUELVO_EXACT}, ${package_sdkdev} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${package_sdk} ${QUELVO_EXACT}, \
${package_recording} ${QUELVO_EXACT}, ${package_streaming} ${QUELVO_EXACT}, \
${package_sleep} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_VIEWER_PACKAGE_SECTION science)
set(CPACK_DEBIAN_VIEWER_PACKAGE_DEPENDS "${package_sdk} ${QUELVO_EXACT}, \
${package_recording} ${QUELVO_EXACT}, ${package_streaming} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_VIEWER_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk, \
qt6-translations-l10n, quelvo-tools")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.9), python3-numpy, \
${package_sdk} ${QUELVO_EXACT}, ${package_recording} ${QUELVO_EXACT}, \
${package_streaming} ${QUELVO_EXACT}, ${package_sleep} ${QUELVO_EXACT}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-mne, python3-distributed")
# Maintainer scripts under the names dpkg wants.
configure_file(${QUELVO_PACKAGING_DIR}/python-postinst ${PROJECT_BINARY_DIR}/python/postinst COPYONLY)
configure_file(${QUELVO_PACKAGING_DIR}/python-prerm ${PROJECT_BINARY_DIR}/python/prerm COPYONLY)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/python/postinst
  ${PROJECT_BINARY_DIR}/python/prerm)

set(CPACK_COMPONENT_SDK_DESCRIPTION
  "serial access to the Quelvo biosignal receiver\n\
The Quelvo receiver takes EEG and EMG (128 samples per second each) from a\n\
wireless transmitter and hangs on a serial port. This C library opens its\n\
port, sends its requests, parses its answers and the measurement stream on\n\
worker threads, converts samples to microvolts and posts numbered\n\
notifications to the host.")
set(CPACK_COMPONENT_SDKDEV_DESCRIPTION
  "serial access to the Quelvo biosignal receiver - development files\n\
The header, the link name, a CMake package and a pkg-config file for\n\
building programs with the Quelvo serial SDK.")
set(CPACK_COMPONENT_RECORDING_DESCRIPTION
  "recording of Quelvo measurements to EDF+ and BDF+\n\
A C library on the Quelvo serial SDK that writes every sample of a\n\
measurement into an EDF+ or BDF+ file with annotations for missing and\n\
damaged seconds, state changes and markers, checkpointed every second.")
set(CPACK_COMPONENT_RECORDINGDEV_DESCRIPTION
  "recording of Quelvo measurements to EDF+ and BDF+ - development files\n\
The header, the link name, a CMake package and a pkg-config file for\n\
building programs with the Quelvo recording library.")
set(CPACK_COMPONENT_STREAMING_DESCRIPTION
  "streaming of Quelvo measurements to the Lab Streaming Layer\n\
A C library on the Quelvo serial SDK that sends a measurement and its\n\
events as LSL streams with per-sample timestamps. It loads liblsl (1.10 or\n\
newer), which Debian does not package, when first needed.")
set(CPACK_COMPONENT_STREAMINGDEV_DESCRIPTION
  "streaming of Quelvo measurements to LSL - development files\n\
The header, the link name, a CMake package and a pkg-config file for\n\
building programs with the Quelvo streaming library.")
set(CPACK_COMPONENT_SLEEP_DESCRIPTION
  "sleep scorings, the night's figures and spectrograms\n\
A C library that reads and writes sleep scorings (EDF+ annotations, CSV,\n\
text), computes the night's figures (TIB, SOL, TST, WASO, sleep efficiency,\n\
stage minutes), the agreement of two scorers and the whole-night EEG\n\
spectrogram with the EMG's level.")
set(CPACK_COMPONENT_SLEEPDEV_DESCRIPTION
  "sleep scorings, the night's figures and spectrograms - development files\n\
The header, the link name, a CMake package and a pkg-config file for\n\
building programs with the Quelvo sleep library.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
  "command-line tools for the Quelvo biosignal receiver\n\
quelvo-record records a measurement to EDF+ or BDF+, quelvo-stream sends it\n\
to the Lab Streaming Layer, quelvo-sleep reports, compares and draws sleep\n\
scorings, and quelvo-receiver-sim plays a receiver on a pseudo-terminal for\n\
working without one.")
set(CPACK_COMPONENT_VIEWER_DESCRIPTION
  "real-time viewer for the Quelvo biosignal receiver\n\
QuelvoSample starts and stops a measurement and shows the EEG and EMG on two\n\
sweeping graphs, with display filters, a spectrum, markers, recording to\n\
EDF+ and streaming to the Lab Streaming Layer. Its texts are Japanese.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "Quelvo biosignal receiver from Python\n\
The quelvo package gives the receiver's EEG and EMG as NumPy arrays,\n\
records to EDF+ and streams to the Lab Streaming Layer, through the Quelvo\n\
C libraries, and reads recordings into MNE-Python.")

include(CPack)
