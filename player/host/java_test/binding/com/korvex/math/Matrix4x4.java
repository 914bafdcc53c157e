package com.korvex.math;

// A matrix as the binding's tests need it: the natives read its rows.
public class Matrix4x4 {
  public float[][] m = new float[4][4];
}
