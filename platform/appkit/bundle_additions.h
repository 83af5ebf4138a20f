// SPDX-License-Identifier: GPL-3.0-or-later
// What the application framework adds to bundles: the bundle a class came from, and a bundle's
// translations of the texts a program shows.
#pragma once

#include <string>
#include <string_view>

#include "foundation/bundle.h"

// The bundle whose code registered the class (a pane bundle's classes are recorded when it is
// loaded); the running program's own bundle for every other class. Absent only when neither is
// known.
BundleRef NSBundleForClass(std::string_view className);
// Records the bundle that registered a class (the pane loader does this for each class a
// bundle's code adds); an absent bundle forgets the class's record.
void setBundleForClass(std::string_view className, BundleRef bundle);

// The translation of a text into the user's language, from the bundle's translation catalogues:
// Contents/Resources/<table>_<language>.qm (Qt translation files, the default table being
// "Localizable"), keyed by the English text. Without a translation: the value when it is not
// empty, else the key itself. The result is a text to show, never a format.
std::u16string NSBundleLocalizedString(const BundleRef& bundle, const std::u16string& key,
                                       const std::u16string& value = {},
                                       const std::u16string& table = {});
