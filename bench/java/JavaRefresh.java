import android.os.BatteryManager;
import com.tidewerk.zilodec.DockBatteryHandler;
import java.io.FileInputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

// What a Java developer would write instead of the native refresh: read the
// same six attribute files and derive the same six fields by the same rules,
// either through FileInputStream into one reused buffer or through
// Files.readAllBytes. The paths are fixed up front, as the library's are.
final class JavaRefresh {
    static final String ROOT = "/sys/class/power_supply";
    // In the order of the native refresh: capacity, status, presence, then the
    // USB, mains and dock AC online flags.
    static final String[] PATHS = {
        ROOT + "/dock_battery/capacity",
        ROOT + "/dock_battery/status",
        ROOT + "/dock_battery/device/ec_dock",
        ROOT + "/usb/online",
        ROOT + "/mains/online",
        ROOT + "/dock_ac/online",
    };
    static final int[] LIMITS = {128, 128, 128, 16, 16, 16};
    static final Path[] NIO_PATHS = new Path[PATHS.length];

    static {
        for (int i = 0; i < PATHS.length; ++i) NIO_PATHS[i] = Path.of(PATHS[i]);
    }

    private final byte[] buffer = new byte[128];
    private final byte[][] contents = new byte[PATHS.length][];
    private final int[] lengths = new int[PATHS.length];

    void refreshWithStreams(DockBatteryHandler h) {
        for (int i = 0; i < PATHS.length; ++i) {
            int n = -1;
            try (FileInputStream in = new FileInputStream(PATHS[i])) {
                n = in.read(buffer, 0, LIMITS[i]);
            } catch (IOException e) {
                n = -1;
            }
            store(i, buffer, n);
        }
        apply(h);
    }

    void refreshWithReadAllBytes(DockBatteryHandler h) {
        for (int i = 0; i < PATHS.length; ++i) {
            byte[] all;
            try {
                all = Files.readAllBytes(NIO_PATHS[i]);
            } catch (IOException e) {
                all = null;
            }
            int n = all == null ? -1 : Math.min(all.length, LIMITS[i]);
            store(i, all, n);
        }
        apply(h);
    }

    // Keeps the text of file i without its final line feeds.
    private void store(int i, byte[] bytes, int n) {
        while (n > 0 && bytes[n - 1] == '\n') --n;
        if (n > 0 && (contents[i] == null || contents[i].length < n)) contents[i] = new byte[128];
        if (n > 0) System.arraycopy(bytes, 0, contents[i], 0, n);
        lengths[i] = n;
    }

    private void apply(DockBatteryHandler h) {
        h.mDockBatteryLevel = lengths[0] > 0 ? atoi(contents[0], lengths[0]) : 0;
        h.mDockBatteryStatus = status(contents[1], lengths[1]);
        h.mDockBatteryPresent = lengths[2] >= 15 && contents[2][14] == '1';
        h.mPadUsbOnline = online(3);
        h.mAcOnline = online(4);
        h.mDockAcOnline = online(5);
    }

    private boolean online(int i) {
        return lengths[i] > 0 && contents[i][0] != '0';
    }

    private static int status(byte[] text, int n) {
        if (n <= 0) return BatteryManager.BATTERY_STATUS_UNKNOWN;
        if (text[0] == 'C') return BatteryManager.BATTERY_STATUS_CHARGING;
        if (text[0] == 'N') return BatteryManager.BATTERY_STATUS_NOT_CHARGING;
        return BatteryManager.BATTERY_STATUS_UNKNOWN;
    }

    private static int atoi(byte[] text, int n) {
        int i = 0;
        while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
        boolean negative = i < n && text[i] == '-';
        if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
        int value = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
        return negative ? -value : value;
    }
}
