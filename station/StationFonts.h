#pragma once

class QWidget;

// The window names the fonts of the bench PCs it was laid out for. Where a
// machine lacks them, these substitutes with Chinese glyphs stand in, the
// monospaced ones for the fonts whose Latin letters are half the Chinese
// width. Call once at program start.
void installFontSubstitutes();

// Designer keeps font sizes in points, but the window is laid out in pixels:
// turns every font size set on root or its children from points at 96 dots
// per inch into pixels, so the texts fit whatever the screen's resolution.
void pinFontSizesToPixels(QWidget *root);
