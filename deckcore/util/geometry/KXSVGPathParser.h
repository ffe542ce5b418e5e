// Readers of the SVG attribute texts that make outlines: path data ("d"), lists of numbers
// ("points", "stroke-dasharray") and transform lists ("transform").
//
// Path data follows SVG's path grammar in full: the commands M, L, H, V, C, S, Q, T, A and Z in
// absolute (upper case) and relative (lower case) form; implicit repetition (further parameter
// groups repeat the command, and after a move they are lines); numbers with a sign, a fraction,
// an exponent ("1e-3") and written together where the grammar allows (".5.5" is 0.5 and 0.5,
// "10-5" is 10 and -5); arc flags written without separators ("a25 25 0 1050 0"). Quadratic
// curves become the equivalent cubic curves, arcs become cubic curves of at most a quarter turn
// each, as the outline model has only cubic curves.
//
// Numbers are read in double precision and handed over as they are; only a number beyond a
// double's range is an error. Errors follow SVG's rule for path data: everything up to the
// first error is drawn. The readers answer false and describe the error (with its byte offset)
// in the `plat::Error`.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Geometry.h"

#include <string_view>
#include <vector>

class KXSVGPathParser {
public:
    // Receives the outline in absolute coordinates.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void moveTo(plat::Point point) = 0;
        virtual void lineTo(plat::Point point) = 0;
        virtual void curveTo(plat::Point control1, plat::Point control2, plat::Point end) = 0;
        virtual void closePath() = 0;
    };

    // Reads path data into the sink. Empty data (or white space) is no error and draws nothing;
    // data that does not begin with a move is an error and draws nothing.
    static bool parsePathData(std::string_view data, Sink& sink, plat::Error* error = nullptr);

    // Numbers separated by commas and/or white space. The numbers before an error are kept.
    static bool parseNumberList(std::string_view text, std::vector<double>& numbers, plat::Error* error = nullptr);

    // A list of transform functions, separated by commas and/or white space: matrix(a b c d e f),
    // translate(tx [ty]), scale(sx [sy]), rotate(angle [cx cy]) (degrees), skewX(angle),
    // skewY(angle). The list's transform applies the last function first, as in SVG. On an
    // error `transform` is the identity (the attribute is ignored) and the answer false.
    static bool parseTransformList(
        std::string_view text, plat::AffineTransform& transform, plat::Error* error = nullptr);

    // The leading number of a text, after white space, as the platform's float reading of a
    // string does (units and other text after it are ignored); 0, with `found` false, when the
    // text does not begin with a number.
    static double leadingNumber(std::string_view text, bool* found = nullptr);

    // Adds the elliptical arc from `from` to `to` (SVG's endpoint form: radii, rotation of the
    // x axis in degrees, large-arc and sweep flags) as cubic curves, after SVG's rules: equal
    // end points add nothing, a zero radius adds a line, radii too small to reach are scaled up.
    static void addArc(Sink& sink, plat::Point from, double rx, double ry, double xAxisRotation, bool largeArc,
        bool sweep, plat::Point to);
};
