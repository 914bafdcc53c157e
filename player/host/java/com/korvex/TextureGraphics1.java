package com.korvex;

import java.text.AttributedCharacterIterator;

// The graphics for older virtual machines: no attributed text.
public class TextureGraphics1 extends TextureGraphics {
  public TextureGraphics1(TextureImage image) {
    super(image);
  }

  public void drawString(AttributedCharacterIterator text, int x, int y) {
    throw notHere("drawString(AttributedCharacterIterator, int, int)");
  }
}
