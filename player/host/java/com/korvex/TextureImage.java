package com.korvex;

import java.awt.Graphics;
import java.awt.Image;
import java.awt.image.ImageObserver;
import java.awt.image.ImageProducer;
import java.awt.image.MemoryImageSource;
import java.awt.image.PixelGrabber;
import java.lang.ref.Cleaner;

// An off-screen image on a drawing surface of the player; the surface ends with the image.
public class TextureImage extends Image {
  // Its thread is the player's, made by the player's code: the runtime's own cleaner thread
  // would outlive the player.
  private static final Cleaner CLEANER = Cleaner.create(task -> new Thread(task, "Korvex cleaner"));

  final int surface;
  private final int width;
  private final int height;

  public TextureImage(int width, int height) {
    final int player = Korv.getKorv();
    final int made = SurfaceGfx.addSurface(player, width, height);
    if (made == 0)
      throw new IllegalArgumentException("Could not successfully create a Texture Image. Width "
          + width + ", height " + height);
    surface = made;
    this.width = width;
    this.height = height;
    // The action holds the numbers only: holding the image would keep it alive.
    CLEANER.register(this, () -> {
      try {
        SurfaceGfx.delSurface(player, made);
      } catch (RuntimeException gone) {
        // The player ended first, and its surfaces with it.
      }
    });
  }

  // A copy of another image, once it has loaded.
  public TextureImage(Image image) {
    this(sizeOf(image, true), sizeOf(image, false));
    final int[] pixels = new int[width * height];
    final PixelGrabber grabber = new PixelGrabber(image, 0, 0, width, height, pixels, 0, width);
    try {
      grabber.grabPixels();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    SurfaceGfx.setContent(Korv.getKorv(), surface, 0, 0, pixels);
  }

  private static int sizeOf(Image image, boolean width) {
    new ImageWaiter().waitFor(image);
    return width ? image.getWidth(null) : image.getHeight(null);
  }

  public int getSurface() {
    return surface;
  }

  public int getWidth(ImageObserver observer) {
    return width;
  }

  public int getHeight(ImageObserver observer) {
    return height;
  }

  public int getWidth() {
    return width;
  }

  public int getHeight() {
    return height;
  }

  public ImageProducer getSource() {
    return new MemoryImageSource(width, height, SurfaceGfx.getContent(Korv.getKorv(), surface), 0,
        width);
  }

  public Graphics getGraphics() {
    return new TextureGraphics2(this);
  }

  public Object getProperty(String name, ImageObserver observer) {
    return Image.UndefinedProperty;
  }
}
