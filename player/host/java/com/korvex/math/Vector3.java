package com.korvex.math;

// A point or direction in the scene.
public class Vector3 {
  public float x;
  public float y;
  public float z;

  public Vector3() {}

  public Vector3(float x, float y, float z) {
    this.x = x;
    this.y = y;
    this.z = z;
  }

  public Vector3(Vector3 v) {
    this(v.x, v.y, v.z);
  }

  public Vector3 add(Vector3 v) {
    return new Vector3(x + v.x, y + v.y, z + v.z);
  }

  public Vector3 sub(Vector3 v) {
    return new Vector3(x - v.x, y - v.y, z - v.z);
  }

  public Vector3 mult(float k) {
    return new Vector3(x * k, y * k, z * k);
  }

  public Vector3 div(float k) {
    return new Vector3(x / k, y / k, z / k);
  }

  public float dot(Vector3 v) {
    return x * v.x + y * v.y + z * v.z;
  }

  public Vector3 cross(Vector3 v) {
    return new Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }

  public float length() {
    return (float) Math.sqrt(dot(this));
  }

  // The vector of length 1 in the same direction; the zero vector stays zero.
  public Vector3 normalize() {
    final float l = length();
    return l == 0.0f ? new Vector3() : div(l);
  }

  // The angle to another vector in radians; 0 when either is zero.
  public float angle(Vector3 v) {
    final float l = length() * v.length();
    if (l == 0.0f) return 0.0f;
    return (float) Math.acos(Math.max(-1.0, Math.min(1.0, dot(v) / l)));
  }

  public boolean equals(Object o) {
    if (!(o instanceof Vector3)) return false;
    final Vector3 v = (Vector3) o;
    return x == v.x && y == v.y && z == v.z;
  }

  public int hashCode() {
    return Float.hashCode(x) * 961 + Float.hashCode(y) * 31 + Float.hashCode(z);
  }

  public String toString() {
    return "(" + x + ", " + y + ", " + z + ")";
  }
}
