package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;

// A texture of the scene, with its size and name as found.
public class Texture {
  int texture;
  int width;
  int height;
  String name;
  private static boolean warned;

  Texture(int texture) {
    this.texture = texture;
    final int p = Korv.getKorv();
    width = KorvUtil.getTextureWidth(p, texture);
    height = KorvUtil.getTextureHeight(p, texture);
    name = KorvUtil.getTextureName(p, texture);
  }

  public Texture(String name) {
    this(findTexture(name));
  }

  private static int findTexture(String name) {
    final int r = KorvUtil.getTextureReference(Korv.getKorv(), name);
    if (r == 0) throw new NameNotFoundException("The texture \"" + name + "\" could not be found");
    return r;
  }

  public int getWidth() {
    return width;
  }

  public int getHeight() {
    return height;
  }

  public String getName() {
    return name;
  }

  public int[] getTexture() {
    return KorvUtil.getTexture(Korv.getKorv(), texture);
  }

  public void setTexture(int[] pixels) {
    if (pixels.length != width * height && !warned) {
      warned = true;
      System.err.println("Warning, Invalid dimension of the applied image");
    }
    KorvUtil.setTexture(Korv.getKorv(), texture, pixels);
  }
}
