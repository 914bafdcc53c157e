package com.korvex.world;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.math.Matrix4x4;

// A further world of the scene: loaded, found, shown, hidden and unloaded, and the names
// its items were given in the running scene.
public class World {
  int reference;

  private World(int reference) {
    this.reference = reference;
  }

  public static World getWorld(String name) {
    final int r = KorvUtil.getWorldReference(Korv.getKorv(), name);
    if (r == 0) throw new NameNotFoundException("The world \"" + name + "\" could not be found");
    return new World(r);
  }

  public static World loadWorld(String file, String name, String third, Node attach, Matrix4x4 placement) {
    final int r = KorvUtil.loadWorld(Korv.getKorv(), file, name, third,
        attach == null ? 0 : attach.reference, placement);
    if (r == 0) throw new IllegalStateException("The world " + file + " could not be loaded");
    return new World(r);
  }

  public static World loadWorld(String file, String name, String third, Node attach) {
    return loadWorld(file, name, third, attach, null);
  }

  public static World loadWorld(String file, String name, String third, Matrix4x4 placement) {
    return loadWorld(file, name, third, null, placement);
  }

  public static World loadWorld(String file, String name, String third) {
    return loadWorld(file, name, third, null, null);
  }

  private int live() {
    if (reference == 0) throw new IllegalStateException("The world is not loaded");
    return reference;
  }

  public void unloadWorld() {
    KorvUtil.unloadWorld(Korv.getKorv(), live());
    reference = 0;
  }

  public void setVisible(boolean visible) {
    KorvUtil.setWorldVisible(Korv.getKorv(), live(), visible);
  }

  public boolean isVisible() {
    return KorvUtil.isWorldVisible(Korv.getKorv(), live());
  }

  private static String converted(String found, String what, String name) {
    if (found == null)
      throw new NameNotFoundException(what + "\"" + name + "\" could not be converted to the new name,"
          + " because the passed name could not be found");
    return found;
  }

  public String getTextureName(String name) {
    return converted(KorvUtil.getWorldTextureName(Korv.getKorv(), live(), name), "The texture ", name);
  }

  public String getMaterialName(String name) {
    return converted(KorvUtil.getWorldMaterialName(Korv.getKorv(), live(), name), "The material ", name);
  }

  public String getSceneGraphName(String name) {
    return converted(KorvUtil.getWorldSceneGraphName(Korv.getKorv(), live(), name), "The scene graph ", name);
  }

  public String getSoundName(String name) {
    return converted(KorvUtil.getWorldSoundName(Korv.getKorv(), live(), name), "The sound ", name);
  }

  public String getExpressionName(String name) {
    final String found = KorvUtil.getWorldExpressionName(Korv.getKorv(), live(), name);
    if (found == null) throw new NameNotFoundException();
    return found;
  }

  public String getToolTipName(String name) {
    return converted(KorvUtil.getWorldTooltipName(Korv.getKorv(), live(), name), "The tooltip ", name);
  }

  public String getEventName(String name) {
    return converted(KorvUtil.getWorldEventName(Korv.getKorv(), live(), name), "The event ", name);
  }

  public String getActionName(String name) {
    return converted(KorvUtil.getWorldActionName(Korv.getKorv(), live(), name), "The action ", name);
  }

  public String getWorldName(String name) {
    return converted(KorvUtil.getWorldName(Korv.getKorv(), live(), name), "The world ", name);
  }
}
