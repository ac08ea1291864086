import com.tidewerk.zilodec.DockBatteryHandler;
import java.io.FileInputStream;
import java.io.IOException;
import java.util.Arrays;

// Times one battery refresh in a warmed-up JVM, the native one of the dock
// library and the two pure-Java ones, batch by batch in turn so that every
// run compares the three under the same conditions. Prints the samples in
// the harness's line format: KEY UNIT s1 s2 ... (microseconds per refresh).
//
// usage: java RefreshBench LIBRARY MODE RUNS BATCH [FLOOR_LIBRARY]
//   MODE full:   native, FileInputStream and Files.readAllBytes refreshes,
//                and with FLOOR_LIBRARY the C floor of the same six files
//                (open+read+close in C, a whole batch per native call)
//   MODE traced: BATCH native refreshes between two marker opens, for strace
//   MODE counted: with FLOOR_LIBRARY and the allocation counter preloaded,
//                the allocations of one native refresh
public final class RefreshBench {
    interface Refresh {
        void run();
    }

    static native void setFloorFiles(String[] paths);

    static native void readFloorFiles(int times);

    static native long countThreadAllocations(boolean on);

    public static void main(String[] args) {
        System.load(args[0]);
        String mode = args[1];
        int runs = Integer.parseInt(args[2]);
        int batch = Integer.parseInt(args[3]);
        DockBatteryHandler handler = new DockBatteryHandler();
        JavaRefresh java = new JavaRefresh();
        if (mode.equals("traced")) {
            traced(handler, batch);
            return;
        }
        if (mode.equals("counted")) {
            System.load(args[4]);
            for (int i = 0; i < 1000; ++i) handler.nativeDockBatteryUpdate();
            countThreadAllocations(true);
            for (int i = 0; i < batch; ++i) handler.nativeDockBatteryUpdate();
            long count = countThreadAllocations(false);
            System.out.println(count < 0 ? "refresh.allocations missing no allocation counter"
                                         : String.format("refresh.allocations count %.3f", (double) count / batch));
            return;
        }
        String[] keys = {"refresh.jni", "refresh.java_stream", "refresh.java_readallbytes", "refresh.c_floor_jvm"};
        Refresh[] refreshes = {
            handler::nativeDockBatteryUpdate,
            () -> java.refreshWithStreams(handler),
            () -> java.refreshWithReadAllBytes(handler),
            null,
        };
        if (args.length > 4) {
            System.load(args[4]);
            setFloorFiles(JavaRefresh.PATHS);
        } else {
            refreshes = Arrays.copyOf(refreshes, 3);
        }
        double[][] samples = new double[refreshes.length][runs];
        for (Refresh r : refreshes) repeat(r, 10 * batch);
        for (int run = 0; run < runs; ++run) {
            for (int i = 0; i < refreshes.length; ++i) {
                long start = System.nanoTime();
                repeat(refreshes[i], batch);
                samples[i][run] = (System.nanoTime() - start) / 1000.0 / batch;
            }
        }
        for (int i = 0; i < refreshes.length; ++i) print(keys[i], samples[i]);
    }

    // A null refresh stands for the C floor, which runs a whole batch per call.
    private static void repeat(Refresh r, int times) {
        if (r == null) {
            readFloorFiles(times);
            return;
        }
        for (int i = 0; i < times; ++i) r.run();
    }

    private static void traced(DockBatteryHandler handler, int batch) {
        for (int i = 0; i < 1000; ++i) handler.nativeDockBatteryUpdate();
        marker("/proc/self/refresh-bench-begin");
        for (int i = 0; i < batch; ++i) handler.nativeDockBatteryUpdate();
        marker("/proc/self/refresh-bench-end");
    }

    // An open that fails, so that it shows in a trace of openat calls.
    private static void marker(String path) {
        try (FileInputStream in = new FileInputStream(path)) {
            in.read();
        } catch (IOException expected) {
            // the marker is the failed open itself
        }
    }

    private static void print(String key, double[] values) {
        StringBuilder line = new StringBuilder(key).append(" us");
        for (double v : values) line.append(' ').append(String.format("%.4f", v));
        System.out.println(line);
    }
}
