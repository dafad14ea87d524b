// The kernel's pending error text, kept once per process.
//
// A plug-in posts texts through the error-text hook it hands out from its
// `debug` export; the text stays pending until "exec" "info" "erro" or a
// failed "exec" "step" takes it. A pending text makes the running output step
// fail.
#pragma once

#include <cstddef>

namespace kinetra {

constexpr std::size_t kErrorTextSize = 8192;  // at most 8191 characters

// The hook function: starts a pending text (first 8191 characters) or, while
// one is pending, appends to it. A null text is ignored.
void postErrorText(const char* text);

// As postErrorText, except that a text the pending text already ends with
// is not added again: a failure met again and again before the host takes
// the text reads once.
void postErrorTextOnce(const char* text);

// Appends to a pending text as far as it fits; does nothing when none is
// pending.
void appendErrorText(const char* text);

// The pending text (clearing the pending flag), or "" when none is pending.
// The returned text stays valid until the next post.
const char* takeErrorText();

// True while a text is pending.
bool errorTextPending();

}  // namespace kinetra
