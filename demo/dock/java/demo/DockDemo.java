package demo;

import com.tidewerk.zilodec.DockBatteryHandler;
import com.tidewerk.zilodec.DockEmbeddedController;
import com.tidewerk.zilodec.KeyHandler;

/** What the dock support package does with libzilodec_jni, step by step. */
public final class DockDemo {
    private DockDemo() {}

    /** Binds the wake-up methods, as a host component would (native side in dock_demo_binder.cpp). */
    private static native int bindDockEmbeddedController();

    public static void main(String[] args) {
        step("System.load(\"" + args[0] + "\")");
        System.load(args[0]);

        step("DockBatteryHandler.nativeDockBatteryUpdate()");
        DockBatteryHandler battery = new DockBatteryHandler();
        battery.nativeDockBatteryUpdate();
        field("mDockBatteryStatus", battery.mDockBatteryStatus + " (" + statusName(battery.mDockBatteryStatus) + ")");
        field("mDockBatteryLevel", battery.mDockBatteryLevel);
        field("mDockBatteryPresent", battery.mDockBatteryPresent);
        field("mPadUsbOnline", battery.mPadUsbOnline);
        field("mAcOnline", battery.mAcOnline);
        field("mDockAcOnline", battery.mDockAcOnline);

        step("KeyHandler.nativeToggleTouchpad(false)");
        result(KeyHandler.nativeToggleTouchpad(false));
        step("KeyHandler.nativeToggleTouchpad(true)");
        result(KeyHandler.nativeToggleTouchpad(true));

        step("DockEmbeddedController.nativeReadECWakeUp(), not bound at load");
        try {
            result(DockEmbeddedController.nativeReadECWakeUp());
        } catch (UnsatisfiedLinkError e) {
            result("UnsatisfiedLinkError");
        }
        step("zilodec::register_zilodec_DockEmbeddedController(env)");
        System.load(args[1]);
        result(bindDockEmbeddedController());
        step("DockEmbeddedController.nativeReadECWakeUp()");
        result(DockEmbeddedController.nativeReadECWakeUp());
        step("DockEmbeddedController.nativeWriteECWakeUp(false)");
        result(DockEmbeddedController.nativeWriteECWakeUp(false));
        step("DockEmbeddedController.nativeReadECWakeUp()");
        result(DockEmbeddedController.nativeReadECWakeUp());
    }

    private static String statusName(int status) {
        switch (status) {
            case android.os.BatteryManager.BATTERY_STATUS_CHARGING: return "BATTERY_STATUS_CHARGING";
            case android.os.BatteryManager.BATTERY_STATUS_NOT_CHARGING: return "BATTERY_STATUS_NOT_CHARGING";
            default: return "BATTERY_STATUS_UNKNOWN";
        }
    }

    private static void step(String what) {
        System.out.println("\n-- " + what);
    }

    private static void field(String name, Object value) {
        System.out.printf("   %-20s = %s%n", name, value);
    }

    private static void result(Object value) {
        System.out.println("   => " + value);
    }
}
