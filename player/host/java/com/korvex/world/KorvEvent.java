package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;

// An event of the scene.
public class KorvEvent {
  int event;
  private final String name;

  public KorvEvent(String name) {
    this.name = name;
    event = KorvUtil.getEventReference(Korv.getKorv(), name);
    if (event == 0)
      throw new NameNotFoundException("The KorvEvent \"" + name + "\" could not be found");
  }

  public String getName() {
    return name;
  }

  public void trigger() {
    trigger(false);
  }

  public void trigger(boolean forced) {
    KorvUtil.trigger(Korv.getKorv(), event, forced);
  }

  public void activate() {
    KorvUtil.activate(Korv.getKorv(), event);
  }

  public void deactivate() {
    KorvUtil.deactivate(Korv.getKorv(), event);
  }

  public boolean isActive() {
    return KorvUtil.isActive(Korv.getKorv(), event);
  }
}
