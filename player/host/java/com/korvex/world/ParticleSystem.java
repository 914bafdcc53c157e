package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;

// A particle system of the scene.
public class ParticleSystem extends Node {
  ParticleSystem(int reference) {
    super(reference);
  }

  public ParticleSystem(String name) {
    super(findSystem(name));
  }

  private static int findSystem(String name) {
    final int r = KorvUtil.getParticleSystemReference(Korv.getKorv(), name);
    if (r == 0) throw new NameNotFoundException("Could not find a particle system named " + name);
    return r;
  }

  public void setActive(boolean active) {
    KorvUtil.setParticleSystemActive(Korv.getKorv(), reference, active);
  }

  public boolean isActive() {
    return KorvUtil.isParticleSystemActive(Korv.getKorv(), reference);
  }

  public void kill() {
    KorvUtil.killParticleSystem(Korv.getKorv(), reference);
  }

  public Texture getTexture() {
    final int t = KorvUtil.getParticleSystemTexture(Korv.getKorv(), reference);
    return t == 0 ? null : new Texture(t);
  }

  public void setTexture(Texture texture) {
    KorvUtil.setParticleSystemTexture(Korv.getKorv(), reference, texture.texture);
  }
}
