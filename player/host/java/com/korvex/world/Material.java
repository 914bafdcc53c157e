package com.korvex.world;

import com.korvex.Korv;

// A material's values; unset values (UNCHANGED) leave the scene's as they are when the
// material is written back.
public class Material {
  public static final float UNCHANGED = MaterialData.UNCHANGED;
  public static final int RM_CONSTANTSHADING = 2;
  public static final int RM_FLATSHADING = 3;
  public static final int RM_GOURADSHADING = 4;
  public static final int RM_PHONGSHADING = 5;
  public static final int RM_UNCHANGED = -1;

  private final MaterialData data;

  public Material() {
    this(new MaterialData());
  }

  Material(MaterialData data) {
    this.data = data;
  }

  MaterialData getData() {
    return data;
  }

  private static float unit(float v) {
    if (v != UNCHANGED && (v < 0.0f || v > 1.0f))
      throw new IllegalArgumentException(
          "Parameter value " + v + " outside of expected range (0.0-1.0)");
    return v;
  }

  public static String getMaterialName(int index) {
    final String name = NodeUtil.getMaterialName(Korv.getKorv(), index);
    if (name == null)
      throw new NameNotFoundException("Could not find any material with index " + index);
    return name;
  }

  public static int getMaterialIndex(String name) {
    final int index = NodeUtil.getMaterialIndex(Korv.getKorv(), name);
    if (index < 0) throw new NameNotFoundException("Could not find any material with name " + name);
    return index;
  }

  public RGB getAmbient() {
    return data.ambient;
  }

  public void setAmbient(RGB c) {
    data.SetAmbient(c);
  }

  public RGB getDiffuse() {
    return data.diffuse;
  }

  public void setDiffuse(RGB c) {
    data.SetDiffuse(c);
  }

  public RGB getSpecular() {
    return data.specular;
  }

  public void setSpecular(RGB c) {
    data.SetSpecular(c);
  }

  public float getAmbientIntensity() {
    return data.kAmbient;
  }

  public void setAmbientIntensity(float v) {
    data.kAmbient = unit(v);
  }

  public float getDiffuseIntensity() {
    return data.kDiffuse;
  }

  public void setDiffuseIntensity(float v) {
    data.kDiffuse = unit(v);
  }

  public float getSpecularIntensity() {
    return data.kSpecular;
  }

  public void setSpecularIntensity(float v) {
    data.kSpecular = unit(v);
  }

  public float getSmoothness() {
    return data.smoothness;
  }

  public void setSmoothness(float v) {
    data.smoothness = unit(v);
  }

  public float getTransparency() {
    return data.transparancy;
  }

  public void setTransparency(float v) {
    data.transparancy = unit(v);
  }

  public float getBump() {
    return data.bump;
  }

  public void setBump(float v) {
    data.bump = unit(v);
  }

  public float getReflection() {
    return data.reflection;
  }

  public void setReflection(float v) {
    data.reflection = unit(v);
  }

  public float getSelfIllumination() {
    return data.selfIllum;
  }

  public void setSelfIllumination(float v) {
    data.selfIllum = unit(v);
  }

  public float getRefraction() {
    return data.refraction;
  }

  public void setRefraction(float v) {
    data.refraction = unit(v);
  }

  public float getSmoothingAngle() {
    return data.smoothAngle;
  }

  public void setSmoothingAngle(float v) {
    data.smoothAngle = v;
  }

  public int getRenderMethod() {
    return data.renderMethod;
  }

  public void setRenderMethod(int method) {
    if (method != RM_UNCHANGED && (method < RM_CONSTANTSHADING || method > RM_PHONGSHADING))
      throw new IllegalArgumentException("unknown render method");
    data.renderMethod = method;
  }
}
