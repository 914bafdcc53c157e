package plenartest;

// A class whose static initialiser starts a page thread that shrugs off its player's end.
final class InitializerThread {
  static {
    Hostile.survive("StartsInInitializer", () -> Hostile.tick("StartsInInitializer"));
  }

  private InitializerThread() {}

  static void touch() {}
}
