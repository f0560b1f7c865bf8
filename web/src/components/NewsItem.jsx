export default function NewsItem({ title, date, description }) {
  return (
    <div className="border-l-2 border-varn-gold pl-4">
      <div className="font-semibold text-varn-text">{title}</div>
      <div className="text-xs text-varn-text/40">{date}</div>
      <p className="mt-1 text-sm text-varn-text/70">{description}</p>
    </div>
  );
}
