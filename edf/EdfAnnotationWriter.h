#pragma once

// An annotation-only EDF+C file whose records span a whole recording, so
// that viewers which take a file's length from its records show every
// annotation at its place.
#include "CivilTime.h"
#include "EdfAnnotation.h"

#include <string>
#include <vector>

namespace quelvo::edf {

inline constexpr double ANNOTATION_RECORD_SECONDS = 30;

// The bytes of the file: records of ANNOTATION_RECORD_SECONDS covering
// `seconds` from the first sample, which lies `startFraction` seconds after
// `start` (ANONYMOUS_START when the time is not known). Annotation onsets are
// seconds from the first sample, as the reader gives them; texts are UTF-8.
// `patient` is the header's patient field ("code sex birthdate name", as the
// recording's header gives it); "X X X X" (unknown) for an empty one or one
// the field cannot hold (over 80 characters, or not printable ASCII).
// Throws EdfError for a start EDF cannot hold (years 1985 to 2084), an
// annotation before the first sample or one that is not finite.
std::string AnnotationEdf(const CivilTime &start, double startFraction, double seconds,
                          const std::vector<EdfAnnotation> &annotations,
                          const std::string &patient = {});

} // namespace quelvo::edf
