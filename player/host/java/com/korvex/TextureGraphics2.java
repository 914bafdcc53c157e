package com.korvex;

import java.text.AttributedCharacterIterator;

// The graphics for newer virtual machines: attributed text is drawn as its characters.
public class TextureGraphics2 extends TextureGraphics {
  public TextureGraphics2(TextureImage image) {
    super(image);
  }

  public void drawString(AttributedCharacterIterator text, int x, int y) {
    final StringBuilder b = new StringBuilder();
    for (char c = text.first(); c != AttributedCharacterIterator.DONE; c = text.next()) b.append(c);
    drawString(b.toString(), x, y);
  }
}
