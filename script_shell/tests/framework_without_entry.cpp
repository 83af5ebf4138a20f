// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library that loads but is no framework of ours: it lacks the script bridge's entry
// point. Tests put it in a bundle in place of the update framework.
extern "C" int frameworkWithoutEntryPoint() { return 1; }
