package foreign;

// Someone else's security manager, on the class path of the test process: made, it installs
// itself and lets everything pass, so that it can hand back to the standard one.
@SuppressWarnings("removal")
public class ForeignManager extends SecurityManager {
  public ForeignManager() {
    System.setSecurityManager(this);
  }

  public void checkPermission(java.security.Permission permission) {}

  public void checkPermission(java.security.Permission permission, Object context) {}

  // No manager again: the next player installs its own.
  public void restoreStandard() {
    System.setSecurityManager(null);
  }
}
