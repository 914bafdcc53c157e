package com.korvex.world;

import java.awt.Color;

// A colour of three float components from 0.0 to 1.0.
public class RGB {
  public float R;
  public float G;
  public float B;

  public RGB() {}

  public RGB(float r, float g, float b) {
    R = r;
    G = g;
    B = b;
  }

  public RGB(Color color) {
    this(color.getRed() / 255.0f, color.getGreen() / 255.0f, color.getBlue() / 255.0f);
  }

  public Color getColor() {
    return new Color(clamp(R), clamp(G), clamp(B));
  }

  private static float clamp(float v) {
    return Math.max(0.0f, Math.min(1.0f, v));
  }

  public String toString() {
    return "RGB(" + R + ", " + G + ", " + B + ")";
  }
}
