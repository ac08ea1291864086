package probe;

import com.tidewerk.zilodec.DockBatteryHandler;
import com.tidewerk.zilodec.DockEmbeddedController;
import com.tidewerk.zilodec.KeyHandler;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Loads libzilodec_jni and runs the actions named on the command line, one
 * line of output each, so that a test can compare the whole output:
 *
 *   DockProbe LIBRARY BINDER_LIBRARY ACTION...
 *
 * Actions: update, touchpad=0|1, readWakeUp, writeWakeUp=0|1, bindController,
 * busy=THREADS,ROUNDS (THREADS threads refresh while this one runs ROUNDS
 * rounds of the controls and the battery handler's registration).
 */
public final class DockProbe {
    private DockProbe() {}

    public static void main(String[] args) {
        System.load(args[0]);
        System.out.println("loaded");
        String binderLibrary = args[1];
        for (int i = 2; i < args.length; i++) {
            String action = args[i];
            String result;
            try {
                result = run(action, binderLibrary);
            } catch (UnsatisfiedLinkError e) {
                result = "UnsatisfiedLinkError";
            }
            System.out.println(action + ": " + result);
        }
    }

    private static String run(String action, String binderLibrary) {
        switch (action) {
            case "update":
                return update();
            case "touchpad=0":
            case "touchpad=1":
                return String.valueOf(KeyHandler.nativeToggleTouchpad(action.endsWith("1")));
            case "readWakeUp":
                return String.valueOf(DockEmbeddedController.nativeReadECWakeUp());
            case "writeWakeUp=0":
            case "writeWakeUp=1":
                return String.valueOf(DockEmbeddedController.nativeWriteECWakeUp(action.endsWith("1")));
            case "bindController":
                System.load(binderLibrary);
                return String.valueOf(ControllerBinder.registerDockEmbeddedController());
            default:
                if (action.startsWith("busy=")) return busy(action.substring(5), binderLibrary);
                throw new IllegalArgumentException("unknown action " + action);
        }
    }

    private static String update() {
        DockBatteryHandler handler = new DockBatteryHandler();
        handler.mDockBatteryStatus = -7;
        handler.mDockBatteryLevel = -7;
        handler.nativeDockBatteryUpdate();
        return fields(handler);
    }

    /**
     * Refreshes on several threads at once, each into its own handler, while
     * this thread switches the touchpad, writes and reads the wake-up setting
     * and registers the battery handler again, round after round. Every
     * refresh must read what the first one read; every control call must
     * answer as asked. The rounds start once every thread has refreshed, and
     * the threads stop once the rounds are done, so the two overlap.
     */
    private static String busy(String counts, String binderLibrary) {
        String[] parts = counts.split(",");
        int threadCount = Integer.parseInt(parts[0]);
        int rounds = Integer.parseInt(parts[1]);
        System.load(binderLibrary);
        int bound = ControllerBinder.registerDockEmbeddedController();
        String expected = update();

        CountDownLatch started = new CountDownLatch(threadCount);
        AtomicBoolean stop = new AtomicBoolean();
        AtomicInteger differing = new AtomicInteger();
        AtomicReference<String> firstDiffering = new AtomicReference<>();
        Thread[] threads = new Thread[threadCount];
        for (int t = 0; t < threadCount; t++) {
            threads[t] = new Thread(() -> {
                DockBatteryHandler handler = new DockBatteryHandler();
                boolean first = true;
                do {
                    handler.nativeDockBatteryUpdate();
                    String seen = fields(handler);
                    if (!seen.equals(expected)) {
                        differing.incrementAndGet();
                        firstDiffering.compareAndSet(null, seen);
                    }
                    if (first) started.countDown();
                    first = false;
                } while (!stop.get());
            });
            threads[t].start();
        }
        uninterruptibly(started::await);

        int wrongControls = 0;
        int wrongRegistrations = 0;
        for (int round = 0; round < rounds; round++) {
            boolean on = round % 2 == 0;
            if (KeyHandler.nativeToggleTouchpad(on) != on) wrongControls++;
            if (!DockEmbeddedController.nativeWriteECWakeUp(on)) wrongControls++;
            if (DockEmbeddedController.nativeReadECWakeUp() < 0) wrongControls++;
            if (ControllerBinder.registerDockBatteryHandler() != 0) wrongRegistrations++;
        }
        stop.set(true);
        for (Thread thread : threads) uninterruptibly(thread::join);

        return "bound=" + bound
                + " differing refreshes=" + differing.get()
                + (firstDiffering.get() == null ? "" : " (first: " + firstDiffering.get() + ")")
                + " wrong controls=" + wrongControls
                + " failed registrations=" + wrongRegistrations
                + " refresh: " + expected;
    }

    /** A wait that an interrupt may cut short. */
    private interface Wait {
        void run() throws InterruptedException;
    }

    /** Runs the wait to its end, whatever interrupts it. */
    private static void uninterruptibly(Wait wait) {
        while (true) {
            try {
                wait.run();
                return;
            } catch (InterruptedException e) {
                // wait again
            }
        }
    }

    private static String fields(DockBatteryHandler handler) {
        return "status=" + handler.mDockBatteryStatus
                + " level=" + handler.mDockBatteryLevel
                + " present=" + handler.mDockBatteryPresent
                + " padUsb=" + handler.mPadUsbOnline
                + " ac=" + handler.mAcOnline
                + " dockAc=" + handler.mDockAcOnline;
    }
}
