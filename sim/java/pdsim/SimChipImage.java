package pdsim;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * A simulated chip's program memory, data EEPROM, configuration and id
 * locations kept between sessions and processes in the folder PD_SIM_CHIP_DIR
 * names (none: nothing persists), in the image format the C++ simulators read
 * and write (sim/target/sim_chip_image.h): "&lt;chip name&gt;.chip", text lines
 * "pd-sim-chip-image 2", "chip NAME", then for program, eeprom, config and
 * idloc "space NAME SIZE" followed by the bytes in hex, 32 a line, and "end".
 * A version 1 image holds no idloc space: read, it leaves the id locations
 * erased. An image of another version, chip or size is not used. A new image
 * is written beside the old one and moved into its place in one step.
 */
final class SimChipImage {
    static final int VERSION = 2;
    private static final String[] NAMES = {"program", "eeprom", "config", "idloc"};
    private static final int[] SPACES = {SimChip.PROGRAM, SimChip.EEPROM, SimChip.CONFIG, SimChip.ID_LOCATIONS};
    private static final int KEPT_IN_VERSION_1 = 3;  // a version 1 image holds the first three
    private static final int BYTES_PER_LINE = 32;

    private SimChipImage() {
    }

    /** The folder of chip images; null when the chips do not persist. */
    static File folder() {
        String dir = System.getenv("PD_SIM_CHIP_DIR");
        return dir == null || dir.isEmpty() ? null : new File(dir.replace('\\', File.separatorChar));
    }

    static File file(File folder, SimChip chip) {
        return new File(folder, chip.name + ".chip");
    }

    static String text(SimChip chip, byte[][] memories) {
        final String hex = "0123456789ABCDEF";
        StringBuilder sb = new StringBuilder("pd-sim-chip-image " + VERSION + "\nchip " + chip.name + "\n");
        for (int k = 0; k < SPACES.length; ++k) {
            byte[] bytes = memories[SPACES[k]];
            sb.append("space ").append(NAMES[k]).append(' ').append(bytes.length).append('\n');
            for (int i = 0; i < bytes.length; ++i) {
                sb.append(hex.charAt((bytes[i] >> 4) & 0xF)).append(hex.charAt(bytes[i] & 0xF));
                if (i % BYTES_PER_LINE == BYTES_PER_LINE - 1 || i + 1 == bytes.length) sb.append('\n');
            }
        }
        return sb.append("end\n").toString();
    }

    /** Puts the image's memories in place; false, with nothing changed, when it is not a whole image of the chip. */
    static boolean apply(String text, SimChip chip, byte[][] memories) {
        String[] lines = text.split("\n", -1);
        int at = 0;
        if (lines.length < 3) return false;
        String version = lines[at++];
        int kept;  // the spaces of the image's version
        if (version.equals("pd-sim-chip-image " + VERSION)) kept = SPACES.length;
        else if (version.equals("pd-sim-chip-image 1")) kept = KEPT_IN_VERSION_1;
        else return false;
        if (!lines[at].startsWith("chip ") || !lines[at++].substring(5).equalsIgnoreCase(chip.name)) return false;
        byte[][] found = new byte[SPACES.length][];
        boolean ended = false;
        try {
            while (at < lines.length) {
                String line = lines[at++];
                if (line.equals("end")) {
                    ended = true;
                    break;
                }
                String[] w = line.split(" ");
                if (w.length != 3 || !w[0].equals("space")) return false;
                int k = java.util.Arrays.asList(NAMES).indexOf(w[1]);
                if (k < 0 || k >= kept || found[k] != null || Long.parseLong(w[2]) != chip.size[SPACES[k]]) return false;
                byte[] bytes = new byte[chip.size[SPACES[k]]];
                int n = 0;
                while (n < bytes.length) {
                    if (at >= lines.length) return false;
                    String data = lines[at++];
                    if (data.isEmpty() || data.length() % 2 != 0 || n + data.length() / 2 > bytes.length) return false;
                    for (int i = 0; i < data.length(); i += 2) {
                        int hi = Character.digit(data.charAt(i), 16), lo = Character.digit(data.charAt(i + 1), 16);
                        if (hi < 0 || lo < 0) return false;
                        bytes[n++] = (byte) (hi << 4 | lo);
                    }
                }
                found[k] = bytes;
            }
        } catch (NumberFormatException e) {
            return false;
        }
        if (!ended) return false;
        for (int k = 0; k < kept; ++k)
            if (found[k] == null) return false;
        // Spaces the image's version does not hold are erased.
        for (int k = kept; k < SPACES.length; ++k) {
            found[k] = new byte[chip.size[SPACES[k]]];
            java.util.Arrays.fill(found[k], (byte) 0xFF);
        }
        for (int k = 0; k < SPACES.length; ++k) memories[SPACES[k]] = found[k];
        return true;
    }

    /** The chip's image from the folder into the memories; false when there is none to use. */
    static boolean load(SimChip chip, byte[][] memories) {
        File dir = folder();
        if (dir == null) return false;
        try {
            return apply(new String(Files.readAllBytes(file(dir, chip).toPath()), StandardCharsets.US_ASCII), chip,
                    memories);
        } catch (IOException e) {
            return false;
        }
    }

    /** Writes the image; true when there is no folder, false when it could not be written (the old one stays). */
    static boolean save(SimChip chip, byte[][] memories) {
        File dir = folder();
        if (dir == null) return true;
        Path target = file(dir, chip).toPath();
        Path fresh = new File(dir, chip.name + ".chip." + ProcessHandle.current().pid() + ".new").toPath();
        try {
            Files.createDirectories(dir.toPath());
            Files.write(fresh, text(chip, memories).getBytes(StandardCharsets.US_ASCII));
            try {
                Files.move(fresh, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(fresh, target, StandardCopyOption.REPLACE_EXISTING);
            }
            return true;
        } catch (IOException e) {
            try {
                Files.deleteIfExists(fresh);
            } catch (IOException ignored) {
                // Nothing more to do: the old image stays.
            }
            return false;
        }
    }
}
