package com.korvex.math;

// A point or direction in the plane.
public class Vector2 {
  public float x;
  public float y;

  public Vector2() {}

  public Vector2(float x, float y) {
    this.x = x;
    this.y = y;
  }

  public Vector2 add(Vector2 v) {
    return new Vector2(x + v.x, y + v.y);
  }

  public Vector2 sub(Vector2 v) {
    return new Vector2(x - v.x, y - v.y);
  }

  public Vector2 mult(float k) {
    return new Vector2(x * k, y * k);
  }

  public Vector2 div(float k) {
    return new Vector2(x / k, y / k);
  }

  public float dot(Vector2 v) {
    return x * v.x + y * v.y;
  }

  public float length() {
    return (float) Math.sqrt(dot(this));
  }

  public Vector2 normalize() {
    final float l = length();
    return l == 0.0f ? new Vector2() : div(l);
  }

  // The vector turned by an angle in radians, counter-clockwise.
  public Vector2 rotate(float angle) {
    final float c = (float) Math.cos(angle), s = (float) Math.sin(angle);
    return new Vector2(x * c - y * s, x * s + y * c);
  }

  public float angle(Vector2 v) {
    final float l = length() * v.length();
    if (l == 0.0f) return 0.0f;
    return (float) Math.acos(Math.max(-1.0, Math.min(1.0, dot(v) / l)));
  }

  public boolean equals(Object o) {
    if (!(o instanceof Vector2)) return false;
    final Vector2 v = (Vector2) o;
    return x == v.x && y == v.y;
  }

  public int hashCode() {
    return Float.hashCode(x) * 31 + Float.hashCode(y);
  }

  public String toString() {
    return "(" + x + ", " + y + ")";
  }
}
