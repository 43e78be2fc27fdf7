// What the HTML vocabulary and the element model share: the words that
// tags, attribute declarations and element texts are built from, each made
// once in 2-byte characters. Private to the nethtm sources.
#pragma once

#include "adt/types/adtnst.h"
#include "adt/types/adtstr.h"

namespace kvn::htmlkit {

struct words_t {
    string_t equals;
    string_t quote;
    string_t quoteref;
    string_t amp;
    string_t ampref;
    string_t open;
    string_t close;
    string_t shut;
    string_t blank;
    nstrfmt_t decimal;
    // What in a script's text could end its element or start the parser's
    // escaped script state, and the way each is written instead.
    string_t scriptend;
    string_t scriptendref;
    string_t scriptcomment;
    string_t scriptcommentref;
};

// The shared words, made on first use.
words_t const & words();

}  // namespace kvn::htmlkit
