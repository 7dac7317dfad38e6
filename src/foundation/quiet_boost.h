// Included before Boost.Geometry's algorithms.
//
// Boost 1.74's R-tree code, which the algorithms pull in, still includes
// <boost/detail/no_exceptions_support.hpp>, a header that Boost itself has
// deprecated, so every build printed Boost's "This header is deprecated"
// note, which reads like a warning of ours. That header only forwards to its
// replacement: the replacement is included here and the old one is marked as
// already read. Later Boost versions no longer include it, and then this
// changes nothing.
#pragma once

#include <boost/core/no_exceptions_support.hpp>

#ifndef BOOST_DETAIL_NO_EXCEPTIONS_SUPPORT_HPP
#define BOOST_DETAIL_NO_EXCEPTIONS_SUPPORT_HPP
#endif
