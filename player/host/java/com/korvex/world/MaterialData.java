package com.korvex.world;

// A material's values as the material natives fill and read them. A float of 1000.0 and a
// render method of -1 leave the engine's value unchanged when written.
public class MaterialData {
  public static final float UNCHANGED = 1000.0f;

  public int renderMethod = -1;
  public float kAmbient = UNCHANGED;
  public float kDiffuse = UNCHANGED;
  public float kSpecular = UNCHANGED;
  public float smoothness = UNCHANGED;
  public float transparancy = UNCHANGED;
  public float texOpacity = UNCHANGED;
  public float bump = UNCHANGED;
  public float reflection = UNCHANGED;
  public float selfIllum = UNCHANGED;
  public float refraction = UNCHANGED;
  public float smoothAngle = UNCHANGED;
  public int textureRef;
  public int bumpRef;
  public int reflectRef;
  public RGB ambient = new RGB(UNCHANGED, UNCHANGED, UNCHANGED);
  public RGB diffuse = new RGB(UNCHANGED, UNCHANGED, UNCHANGED);
  public RGB specular = new RGB(UNCHANGED, UNCHANGED, UNCHANGED);

  public void SetAmbient(RGB c) {
    ambient = c;
  }

  public void SetDiffuse(RGB c) {
    diffuse = c;
  }

  public void SetSpecular(RGB c) {
    specular = c;
  }

  public void setMaterialConstants(float ambient, float diffuse, float specular) {
    kAmbient = ambient;
    kDiffuse = diffuse;
    kSpecular = specular;
  }

  public void setTextureRefs(int texture, int bump, int reflect) {
    textureRef = texture;
    bumpRef = bump;
    reflectRef = reflect;
  }
}
