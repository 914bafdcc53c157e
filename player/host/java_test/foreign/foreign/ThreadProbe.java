package foreign;

// The test's view of the process's Java threads, on the test process's class path.
public class ThreadProbe {
  // Waits until every thread whose name starts with the prefix has ended; how many there
  // were.
  public int joinAll(String prefix) throws InterruptedException {
    int count = 0;
    for (Thread t : Thread.getAllStackTraces().keySet()) {
      if (!t.getName().startsWith(prefix)) continue;
      t.join();
      ++count;
    }
    return count;
  }
}
