package jp.quindar.belsin.tavrelUtil;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;

/**
 * The library's log as the tests see it: the host log stand-in appends every record as the line
 * "V/native: message" to the file named by the system property tavrel.log (set by the test runner).
 */
final class NativeLog {
    private NativeLog() {}

    /** Everything the library appended to its log file while {@code action} ran. */
    static String textDuring(Runnable action) throws IOException {
        Path log = Path.of(System.getProperty("tavrel.log"));
        long before = Files.exists(log) ? Files.size(log) : 0;
        action.run();
        byte[] all = Files.readAllBytes(log);
        return new String(all, (int) before, all.length - (int) before, StandardCharsets.UTF_8);
    }

    /** The lines the library appended to its log file while {@code action} ran. */
    static List<String> during(Runnable action) throws IOException {
        String added = textDuring(action);
        return added.isEmpty() ? List.of() : Arrays.asList(added.split("\n"));
    }
}
