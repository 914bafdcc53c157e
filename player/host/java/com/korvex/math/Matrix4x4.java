package com.korvex.math;

// A 4 x 4 matrix, row-major, with the translation in the fourth column.
public class Matrix4x4 {
  public float[][] m = new float[4][4];

  public Matrix4x4() {
    identity();
  }

  public Matrix4x4(float[][] values) {
    setMatrix(values);
  }

  public Matrix4x4 identity() {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
    return this;
  }

  public Matrix4x4 add(Matrix4x4 o) {
    final Matrix4x4 out = new Matrix4x4();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out.m[r][c] = m[r][c] + o.m[r][c];
    return out;
  }

  public Matrix4x4 sub(Matrix4x4 o) {
    final Matrix4x4 out = new Matrix4x4();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out.m[r][c] = m[r][c] - o.m[r][c];
    return out;
  }

  public Matrix4x4 mult(Matrix4x4 o) {
    final Matrix4x4 out = new Matrix4x4();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += m[r][k] * o.m[k][c];
        out.m[r][c] = sum;
      }
    return out;
  }

  // The point moved by the matrix.
  public Vector3 mult(Vector3 v) {
    return new Vector3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
        m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
        m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]);
  }

  public Matrix4x4 transpose() {
    final Matrix4x4 out = new Matrix4x4();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out.m[r][c] = m[c][r];
    return out;
  }

  public float getValue(int row, int column) {
    return m[row][column];
  }

  public void setValue(int row, int column, float value) {
    m[row][column] = value;
  }

  public float[][] getMatrix() {
    final float[][] copy = new float[4][];
    for (int r = 0; r < 4; ++r) copy[r] = m[r].clone();
    return copy;
  }

  // Takes a copy; anything but 4 x 4 is refused.
  public void setMatrix(float[][] values) {
    if (values == null || values.length != 4)
      throw new IllegalArgumentException("A Matrix4x4 needs 4 x 4 values");
    final float[][] copy = new float[4][];
    for (int r = 0; r < 4; ++r) {
      if (values[r] == null || values[r].length != 4)
        throw new IllegalArgumentException("A Matrix4x4 needs 4 x 4 values");
      copy[r] = values[r].clone();
    }
    m = copy;
  }

  public String toString() {
    final StringBuilder b = new StringBuilder();
    for (int r = 0; r < 4; ++r)
      b.append(java.util.Arrays.toString(m[r])).append(System.lineSeparator());
    return b.toString();
  }
}
