package plenartest;

// The probe, ended on a click by Runtime.halt, which runs no shutdown hook.
public class ProbeHalt extends Probe {
  @Override
  public void clicked(String name) {
    Runtime.getRuntime().halt(3);
  }
}
