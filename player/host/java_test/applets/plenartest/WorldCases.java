package plenartest;

import com.korvex.Korv;
import com.korvex.KorvUtil;
import com.korvex.KorvexScript;
import com.korvex.device.Device;
import com.korvex.device.MouseData;
import com.korvex.math.Vector2;
import com.korvex.world.NodeUtil;
import com.korvex.world.SpriteUtil;

// The world, particle, tooltip, sprite, cursor, mouse-device and player-state natives on
// the test scene's particle system "fountain" and tooltip "Crate tip" over the cube.
public class WorldCases implements KorvexScript {
  public WorldCases() {
    final int p = Korv.getKorv();
    final int cube = KorvUtil.getObjectReference(p, "Cube");
    final int camera = KorvUtil.getObjectReference(p, "camera");
    final int crate = KorvUtil.getTextureReference(p, "crate");

    Cases.run("player", () -> {
      Cases.expect(KorvUtil.isLoaded(p), "loaded before the start");
      KorvUtil.stopBlitting(p);
      KorvUtil.resumeBlitting(p);
      KorvUtil.resumeBlitting(p);
      KorvUtil.sendMessageImpl(p, "message");
      // The one native that does not look the player up.
      Cases.expect(!KorvUtil.isLoaded(0), "no player");
      Cases.raises(IllegalStateException.class, "no such player",
          () -> KorvUtil.sendMessageImpl(p + 1, "lost"));
    });

    Cases.run("worlds", () -> {
      Cases.equal(0, KorvUtil.getWorldReference(p, "Annex"), "not loaded yet");
      final int annex = KorvUtil.loadWorld(p, "annex.kvx", "Annex", null, 0, null);
      Cases.expect(annex > 0, "a world record");
      Cases.equal(annex, KorvUtil.getWorldReference(p, "Annex"), "found by its name");
      Cases.equal(0, KorvUtil.getWorldReference(p, "annex"), "case differs");
      Cases.expect(!KorvUtil.isWorldVisible(p, annex), "nothing loaded to show");
      Cases.expect(KorvUtil.setWorldVisible(p, annex, true), "shown");
      // Nothing of the world has arrived: its names are not translated.
      final String[] names = {
          KorvUtil.getWorldTextureName(p, annex, "crate"),
          KorvUtil.getWorldMaterialName(p, annex, "amber"),
          KorvUtil.getWorldSceneGraphName(p, annex, "Cube"),
          KorvUtil.getWorldSoundName(p, annex, "bell"),
          KorvUtil.getWorldExpressionName(p, annex, "sum"),
          KorvUtil.getWorldTooltipName(p, annex, "tip"),
          KorvUtil.getWorldEventName(p, annex, "Spin"),
          KorvUtil.getWorldActionName(p, annex, "act"),
          KorvUtil.getWorldName(p, annex, "Annex")};
      for (String n : names) Cases.expect(n == null || !n.isEmpty(), "a name or none: " + n);
      Cases.raises(IllegalArgumentException.class, "null name",
          () -> KorvUtil.getWorldTextureName(p, annex, null));
      Cases.raises(IllegalArgumentException.class, "null file",
          () -> KorvUtil.loadWorld(p, null, "X", null, 0, null));
      Cases.raises(IllegalArgumentException.class, "an object is no world",
          () -> KorvUtil.unloadWorld(p, cube));
      Cases.expect(KorvUtil.unloadWorld(p, annex), "unloaded");
      Cases.raises(IllegalArgumentException.class, "an unloaded world's handle",
          () -> KorvUtil.isWorldVisible(p, annex));
    });

    Cases.run("particles", () -> {
      final int fountain = KorvUtil.getParticleSystemReference(p, "fountain");
      Cases.expect(fountain > 0, "the fountain");
      Cases.equal(0, KorvUtil.getParticleSystemReference(p, "Cube"), "a mesh is none");
      KorvUtil.setParticleSystemActive(p, fountain, true);
      Cases.expect(KorvUtil.isParticleSystemActive(p, fountain), "emitting");
      KorvUtil.setParticleSystemActive(p, fountain, false);
      Cases.expect(!KorvUtil.isParticleSystemActive(p, fountain), "stopped");
      Cases.equal(0, KorvUtil.getParticleSystemTexture(p, fountain), "no texture");
      KorvUtil.setParticleSystemTexture(p, fountain, crate);
      Cases.equal(crate, KorvUtil.getParticleSystemTexture(p, fountain), "the crate");
      Cases.raises(IllegalArgumentException.class, "an object is no texture",
          () -> KorvUtil.setParticleSystemTexture(p, fountain, cube));
      Cases.raises(IllegalArgumentException.class, "a mesh is no particle system",
          () -> KorvUtil.isParticleSystemActive(p, cube));
      KorvUtil.killParticleSystem(p, fountain);
    });

    Cases.run("tooltips", () -> {
      final int tip = NodeUtil.getTooltip(p, "Crate tip");
      Cases.expect(tip > 0, "the tooltip");
      Cases.equal(0, NodeUtil.getTooltip(p, "crate tip"), "case differs");
      Cases.equal(cube, NodeUtil.getTTFirstTarget(p, tip), "over the cube");
      Cases.equal(0, NodeUtil.getTTNextTarget(p, tip, cube), "only there");
      NodeUtil.addTTTarget(p, tip, camera);
      NodeUtil.addTTTarget(p, tip, camera);
      Cases.equal(camera, NodeUtil.getTTNextTarget(p, tip, cube), "and the camera");
      Cases.equal(0, NodeUtil.getTTNextTarget(p, tip, camera), "once");
      NodeUtil.removeTTTarget(p, tip, camera);
      Cases.equal(0, NodeUtil.getTTNextTarget(p, tip, cube), "removed");
      NodeUtil.setTTFixedPos(p, tip, new Vector2(12, -7));
      final Vector2 at = new Vector2();
      NodeUtil.getTTFixedPos(p, tip, at);
      Cases.equal(new Vector2(12, -7), at, "fixed position");
      NodeUtil.setTrackCursor(p, tip, true);
      Cases.expect(NodeUtil.isTrackCursor(p, tip), "tracks the cursor");
      NodeUtil.setTrackCursor(p, tip, false);
      Cases.expect(!NodeUtil.isTrackCursor(p, tip), "no longer");
      Cases.expect(NodeUtil.getTTTextureReference(p, tip) >= 0, "its texture or none");
      NodeUtil.setTTActive(p, tip, true);
      Cases.expect(NodeUtil.isTTActive(p, tip), "shown");
      NodeUtil.setTTActive(p, tip, false);
      Cases.expect(!NodeUtil.isTTActive(p, tip), "hidden");
      Cases.raises(IllegalArgumentException.class, "an object is no tooltip",
          () -> NodeUtil.isTrackCursor(p, cube));
      Cases.raises(IllegalArgumentException.class, "null position",
          () -> NodeUtil.setTTFixedPos(p, tip, null));
    });

    Cases.run("sprites and cursor", () -> {
      Cases.equal(0, SpriteUtil.getSpriteReference(p, "none"), "no sprites");
      Cases.raises(IllegalArgumentException.class, "null name",
          () -> SpriteUtil.getSpriteReference(p, null));
      SpriteUtil.setCursor(p, 0);
    });

    Cases.run("mouse devices", () -> {
      final int mouse = Device.getMouseDeviceReference(p);
      Cases.expect(mouse > 0, "a device");
      final MouseData data = new MouseData();
      Device.getMouseData(p, mouse, data);
      Cases.equal(1, Device.delMouseDeviceReference(p, mouse), "deleted");
      Cases.raises(IllegalArgumentException.class, "a deleted device",
          () -> Device.getMouseData(p, mouse, data));
      Cases.raises(IllegalArgumentException.class, "null data",
          () -> Device.getMouseData(p, Device.getMouseDeviceReference(p), null));
    });
  }

  public void korvexDestroy() {}
}
