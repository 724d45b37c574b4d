// Writes every frame of a recording into a new recording through the kit's .NET wrapper.
namespace FrameExport {
  internal static class Export {
    private static int Main(string[] args) {
      if (args.Length < 2) return 2;
      using (var recording = new Recording(args[0])) return recording.ExportTo(args[1]) ? 0 : 1;
    }
  }
}
