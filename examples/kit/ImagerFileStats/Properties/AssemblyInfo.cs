using System.Reflection;

[assembly: AssemblyTitle("ImagerFileStats")]
[assembly: AssemblyVersion("0.1.0.0")]
