package plenartest;

// A matrix object as the natives see one: a float[4][4] field "m".
public class Matrix {
  public float[][] m;

  // kind 0: 4 x 4 counting up from 0; 1: three rows; 2: a short row; 3: a null row; 4: no m.
  public Matrix(int kind) {
    m = new float[kind == 1 ? 3 : 4][];
    for (int r = 0; r < m.length; ++r) {
      m[r] = new float[kind == 2 && r == 2 ? 3 : 4];
      for (int c = 0; c < m[r].length; ++c) m[r][c] = 4 * r + c;
    }
    if (kind == 3) m[1] = null;
    if (kind == 4) m = null;
  }

  public float at(int r, int c) {
    return m[r][c];
  }
}
