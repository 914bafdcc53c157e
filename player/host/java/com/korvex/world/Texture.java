package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.TextureImage;
import java.awt.Image;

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

  // The texture's pixels into the image's surface, from its top-left corner on.
  public void getTexture(Image target) {
    KorvUtil.setSurfaceTexture(Korv.getKorv(), surfaceOf(target), texture, 0, 0, 0, 0, false,
        false);
  }

  public void setTexture(int[] pixels) {
    if (pixels.length != width * height) warn();
    KorvUtil.setTexture(Korv.getKorv(), texture, pixels);
  }

  // The image's pixels into the texture from its top-left corner on; an image that is no
  // TextureImage is copied into one first. The scene redraws with the given refresh bits.
  public void setTexture(Image image, byte refresh) {
    final TextureImage source =
        image instanceof TextureImage ? (TextureImage) image : new TextureImage(image);
    if (source.getWidth() != width || source.getHeight() != height) warn();
    KorvUtil.setTextureSurface(Korv.getKorv(), texture, source.getSurface(), 0, 0, 0, 0, false,
        false, refresh);
  }

  public void setTexture(Image image) {
    setTexture(image, (byte) 1);
  }

  private static int surfaceOf(Image image) {
    if (!(image instanceof TextureImage))
      throw new IllegalArgumentException(
          "The image must be a instance of class com.korvex.TextureImage");
    return ((TextureImage) image).getSurface();
  }

  private static synchronized void warn() {
    if (warned) return;
    warned = true;
    System.err.println("Warning, Invalid dimension of the applied image");
  }
}
