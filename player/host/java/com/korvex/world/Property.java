package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;

// A property of a scene object, an event or a sound.
public class Property {
  public static final int INITIAL = 0;
  public static final int CURRENT = 1;
  public static final int PREVIOUS = -1;

  public static final int UNKNOWN = 0;
  public static final int STRING = 1;
  public static final int INTEGER = 2;
  public static final int BOOLEAN = 4;
  public static final int FLOAT = 8;
  public static final int VECTOR3D = 16;
  public static final int ORIENTATION = 32;
  public static final int MATRIX = 64;

  int reference;

  private Property(int reference) {
    this.reference = reference;
  }

  private static Property found(int r, String what, String name) {
    if (r == 0) throw new NameNotFoundException(what + "\"" + name + "\" could not be found");
    return new Property(r);
  }

  public static Property getNodeProperty(Node node, String name) {
    return found(KorvUtil.getNodeProperty(Korv.getKorv(), node.reference, name),
        "The node property ", name);
  }

  public static Property getEventProperty(String event, String name) {
    return found(KorvUtil.getEventProperty(Korv.getKorv(), event, name), "The event property ", name);
  }

  public static Property getSoundProperty(String sound, String name) {
    return found(KorvUtil.getSoundProperty(Korv.getKorv(), sound, name), "The sound property ", name);
  }

  private static int selector(int which) {
    if (which != INITIAL && which != CURRENT && which != PREVIOUS)
      throw new IllegalArgumentException(which + " is not a valid argument for this method");
    return which;
  }

  public int getType() {
    return KorvUtil.getPropertyType(Korv.getKorv(), reference);
  }

  public boolean isEditable() {
    return KorvUtil.isPropertyEditable(Korv.getKorv(), reference);
  }

  public String getString(int which) {
    return KorvUtil.getPropertyString(Korv.getKorv(), reference, selector(which));
  }

  public String getString() {
    return getString(CURRENT);
  }

  public int getInteger(int which) {
    return KorvUtil.getPropertyInteger(Korv.getKorv(), reference, selector(which));
  }

  public int getInteger() {
    return getInteger(CURRENT);
  }

  public float getFloat(int which) {
    return KorvUtil.getPropertyFloat(Korv.getKorv(), reference, selector(which));
  }

  public float getFloat() {
    return getFloat(CURRENT);
  }

  public boolean getBoolean(int which) {
    return KorvUtil.getPropertyBoolean(Korv.getKorv(), reference, selector(which));
  }

  public boolean getBoolean() {
    return getBoolean(CURRENT);
  }

  public void setString(String value) {
    KorvUtil.setPropertyString(Korv.getKorv(), reference, value);
  }

  public void setInteger(int value) {
    KorvUtil.setPropertyInteger(Korv.getKorv(), reference, value);
  }

  public void setFloat(float value) {
    KorvUtil.setPropertyFloat(Korv.getKorv(), reference, value);
  }

  public void setBoolean(boolean value) {
    KorvUtil.setPropertyBoolean(Korv.getKorv(), reference, value);
  }
}
