package com.korvex;

import java.awt.Font;

// The face name the surfaces are given for a font.
public class FontTool {
  private FontTool() {}

  public static String getFontName(Font font) {
    return font.getName();
  }
}
