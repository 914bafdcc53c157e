package com.korvex.world;

// A colour as the binding's tests need it: the natives read its components.
public class RGB {
  public float R;
  public float G;
  public float B;
}
