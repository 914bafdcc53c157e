package com.korvex;

import java.awt.Component;
import java.awt.Image;
import java.awt.MediaTracker;

// Waits for an image to be loaded.
public class ImageWaiter extends Component {
  private static final long serialVersionUID = 1L;

  // False when the wait was interrupted or the image failed.
  public boolean waitFor(Image image) {
    return waitFor(image, 0);
  }

  // A limit of 0 waits without one.
  public boolean waitFor(Image image, long milliseconds) {
    final MediaTracker tracker = new MediaTracker(this);
    tracker.addImage(image, 0);
    try {
      if (milliseconds > 0)
        tracker.waitForID(0, milliseconds);
      else
        tracker.waitForID(0);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      return false;
    }
    return !tracker.isErrorID(0) && tracker.checkID(0);
  }
}
