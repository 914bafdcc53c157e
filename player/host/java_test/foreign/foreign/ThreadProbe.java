package foreign;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadInfo;
import java.lang.management.ThreadMXBean;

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

  // How many threads whose name starts with the prefix are alive and not suspended: the
  // ones that may still run.
  public int running(String prefix) {
    final ThreadMXBean threads = ManagementFactory.getThreadMXBean();
    int count = 0;
    for (Thread t : Thread.getAllStackTraces().keySet()) {
      if (!t.getName().startsWith(prefix) || !t.isAlive()) continue;
      final ThreadInfo info = threads.getThreadInfo(t.getId());
      if (info != null && !info.isSuspended()) ++count;
    }
    return count;
  }
}
