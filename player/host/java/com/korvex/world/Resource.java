package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;

// A file embedded in the scene.
public class Resource {
  int resource;
  private final String name;

  public Resource(String name) {
    this.name = name;
    resource = KorvUtil.getResourceReference(Korv.getKorv(), name);
    if (resource == 0)
      throw new NameNotFoundException("The resource \"" + name + "\" could not be found");
  }

  public String getName() {
    return name;
  }

  public byte[] getResource() {
    return KorvUtil.getResource(Korv.getKorv(), resource);
  }
}
