package probe;

import com.tidewerk.zilodec.DockBatteryHandler;
import com.tidewerk.zilodec.DockEmbeddedController;
import com.tidewerk.zilodec.KeyHandler;

/**
 * Loads libzilodec_jni and runs the actions named on the command line, one
 * line of output each, so that a test can compare the whole output:
 *
 *   DockProbe LIBRARY BINDER_LIBRARY ACTION...
 *
 * Actions: update, touchpad=0|1, readWakeUp, writeWakeUp=0|1, bindController.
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
                throw new IllegalArgumentException("unknown action " + action);
        }
    }

    private static String update() {
        DockBatteryHandler handler = new DockBatteryHandler();
        handler.mDockBatteryStatus = -7;
        handler.mDockBatteryLevel = -7;
        handler.nativeDockBatteryUpdate();
        return "status=" + handler.mDockBatteryStatus
                + " level=" + handler.mDockBatteryLevel
                + " present=" + handler.mDockBatteryPresent
                + " padUsb=" + handler.mPadUsbOnline
                + " ac=" + handler.mAcOnline
                + " dockAc=" + handler.mDockAcOnline;
    }
}
