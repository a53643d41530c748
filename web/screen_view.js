// The PC's text screen on a canvas: each cell drawn with the VGA font of the
// screenshots (vga_font.js, made by the build) in the VGA's sixteen colours,
// in the VGA's 9-pixel cells as the screenshots draw them: the ninth column
// repeats the eighth for the line-drawing characters C0h to DFh, so that
// their lines join, and is background for the rest.
// Attribute bit 7 blinks the character, as colour text modes show it; the
// cursor is the two bottom lines of its cell, blinking twice as fast.
(function (root) {
  "use strict";

  // A VGA blinks characters every 32 frames of its 70 Hz display, and the
  // cursor every 16.
  const BLINK_MS = (16 * 1000) / 70;
  const CURSOR_BLINK_MS = (8 * 1000) / 70;

  // The width of a cell on the canvas for a font `fontWidth` pixels wide.
  function cellWidth(fontWidth) {
    return fontWidth === 8 ? 9 : fontWidth;
  }

  function decodeGlyphs(font) {
    const text = atob(font.glyphs);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  class ScreenView {
    constructor(canvas, font) {
      this.canvas = canvas;
      this.context = canvas.getContext("2d");
      this.font = font;
      this.glyphs = decodeGlyphs(font);
      this.rowBytes = Math.ceil(font.width / 8);
      this.screen = null;
      this.drawnKey = "";
      // Whether blinking characters are lit as last drawn (for the tests).
      this.blinkLit = true;
    }

    show(screen) {
      this.screen = screen;
    }

    // Draws the screen when it or a blink phase changed since the last draw.
    draw(nowMs) {
      const screen = this.screen;
      if (!screen) return;
      const blinkLit = Math.floor(nowMs / BLINK_MS) % 2 === 0;
      const cursorLit = Math.floor(nowMs / CURSOR_BLINK_MS) % 2 === 0;
      const key = `${blinkLit}${cursorLit}${screen.cursorColumn},${screen.cursorRow},${screen.cursorVisible}`;
      if (screen === this.drawnScreen && key === this.drawnKey) return;
      this.drawnScreen = screen;
      this.drawnKey = key;
      this.blinkLit = blinkLit;

      const fw = this.font.width;
      const cw = cellWidth(fw);
      const ch = this.font.height;
      const width = screen.columns * cw;
      const height = screen.rows * ch;
      if (this.canvas.width !== width || this.canvas.height !== height) {
        this.canvas.width = width;
        this.canvas.height = height;
        this.image = null;
      }
      if (!this.image) this.image = this.context.createImageData(width, height);
      const pixels = this.image.data;
      const palette = this.font.palette;
      const glyphBytes = this.rowBytes * ch;
      for (let row = 0; row < screen.rows; ++row) {
        for (let column = 0; column < screen.columns; ++column) {
          const at = 2 * (row * screen.columns + column);
          const character = screen.cells[at];
          const attribute = screen.cells[at + 1];
          const fg = palette[attribute & 0x0f];
          const bg = palette[(attribute >> 4) & 0x07];
          const hidden = (attribute & 0x80) !== 0 && !blinkLit;
          const cursor = screen.cursorVisible && cursorLit &&
            column === screen.cursorColumn && row === screen.cursorRow;
          const glyph = character * glyphBytes;
          for (let y = 0; y < ch; ++y) {
            const cursorLine = cursor && y + 2 >= ch;
            let p = 4 * ((row * ch + y) * width + column * cw);
            const lineDrawing = character >= 0xc0 && character <= 0xdf;
            for (let x = 0; x < cw; ++x, p += 4) {
              const fx = x < fw ? x : lineDrawing ? fw - 1 : -1;
              const bits = fx < 0 ? 0 : this.glyphs[glyph + y * this.rowBytes + (fx >> 3)];
              const on = cursorLine || (!hidden && (bits & (0x80 >> (fx & 7))) !== 0);
              const colour = on ? fg : bg;
              pixels[p] = colour[0];
              pixels[p + 1] = colour[1];
              pixels[p + 2] = colour[2];
              pixels[p + 3] = 255;
            }
          }
        }
      }
      this.context.putImageData(this.image, 0, 0);
    }
  }

  root.ScreenView = ScreenView;
  root.ScreenView.cellWidth = cellWidth;
})(self);
