package com.korvex.world;

import com.korvex.Korv;

// A sprite of the scene, usable as the cursor.
public class Sprite {
  int reference;

  private Sprite(int reference) {
    this.reference = reference;
  }

  public static Sprite getSprite(String name) {
    final int r = SpriteUtil.getSpriteReference(Korv.getKorv(), name);
    return r == 0 ? null : new Sprite(r);
  }

  public int getReference() {
    return reference;
  }

  // The sprite's image as the cursor; 0 gives back the standard one.
  public static void setCursor(int sprite) {
    SpriteUtil.setCursor(Korv.getKorv(), sprite);
  }
}
